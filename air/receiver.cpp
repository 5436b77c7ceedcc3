// SPDX-License-Identifier: MIT
#include "air/receiver.h"

#include "radio/frame_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skerry::air {

namespace {

// A message 8 or 21 is 44 or 45 bytes; anything of at least a header and the
// check counts as a failed frame when its check fails, shorter runs between
// flags (the gap between two adjacent flags, noise) do not.
constexpr std::size_t MIN_FRAME_BITS = 8 * (4 + 2);
constexpr std::size_t MAX_FRAME_BITS = 8 * 256;
// The clock follows each level change by this share of its error.
constexpr double CLOCK_GAIN = 0.25;

} // namespace

std::vector<float> Discriminate(std::span<const Sample> iq) {
    std::vector<float> f(iq.size(), 0.0f);
    const double scale = SAMPLE_RATE / (2.0 * std::numbers::pi * PEAK_DEVIATION_HZ);
    for (std::size_t i = 1; i < iq.size(); ++i) {
        f[i] = static_cast<float>(std::arg(iq[i] * std::conj(iq[i - 1])) * scale);
    }
    return f;
}

void HdlcDeframer::Bit(int bit, std::size_t sample) {
    if (bit != 0) {
        ++ones_;
        bits_.push_back(1);
        if (ones_ > 6) { // seven ones: abort, wait for the next flag
            inFrame_ = false;
            bits_.clear();
        }
        return;
    }
    if (ones_ == 6) { // 0111 1110: a flag ends one frame and opens the next
        bits_.resize(bits_.size() >= 7 ? bits_.size() - 7 : 0);
        EndFrame(sample);
        inFrame_ = true;
        bits_.clear();
    } else if (ones_ != 5) { // after five ones a 0 is stuffing
        bits_.push_back(0);
    }
    ones_ = 0;
    if (bits_.size() > MAX_FRAME_BITS) {
        inFrame_ = false;
        bits_.clear();
    }
}

void HdlcDeframer::EndFrame(std::size_t sample) {
    if (!inFrame_ || bits_.size() < MIN_FRAME_BITS) {
        return;
    }
    if (bits_.size() % 8 != 0) {
        ++out_.badFrames;
        return;
    }
    std::vector<uint8_t> bytes(bits_.size() / 8, 0);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
        bytes[i / 8] |= static_cast<uint8_t>(bits_[i] << (i % 8)); // least significant bit first
    }
    const std::size_t n = bytes.size() - 2;
    const uint16_t sent = static_cast<uint16_t>(bytes[n] | (bytes[n + 1] << 8));
    if (FrameCheckSequence(std::span<const uint8_t>(bytes.data(), n)) != sent) {
        ++out_.badFrames;
        return;
    }
    bytes.resize(n);
    out_.frames.push_back({std::move(bytes), sample});
}

Reception DecodeDiscriminator(std::span<const float> frequency, double samplesPerBit) {
    Reception out;
    HdlcDeframer deframer(out);
    // A running mean over one bit's samples: read at the end of a bit it is
    // the integrate-and-dump decision, and its zero crossings, which come
    // (L - 1) / 2 samples after the level changes, steer the clock.
    const auto length = static_cast<std::size_t>(std::max(1.0, std::round(samplesPerBit)));
    const double step = 1.0 / samplesPerBit;
    const double crossingPhase = 1.0 - (static_cast<double>(length) - 1.0) / 2.0 * step;
    double phase = 0.0; // 0 to 1 over a bit; a bit is decided where it wraps
    double sum = 0.0;
    double previous = 0.0;
    int lastLevel = 0;
    for (std::size_t i = 0; i < frequency.size(); ++i) {
        sum += frequency[i];
        if (i >= length) {
            sum -= frequency[i - length];
        }
        const double mean = sum / static_cast<double>(length);
        if ((mean > 0.0) != (previous > 0.0) && mean != previous) {
            // Where between the two samples it crossed zero, as a phase.
            const double at = phase - step * (mean / (mean - previous));
            double error = at - crossingPhase;
            error -= std::round(error);
            phase -= CLOCK_GAIN * error;
        }
        previous = mean;
        phase += step;
        if (phase >= 1.0) {
            phase -= 1.0;
            const int level = mean > 0.0 ? 1 : 0;
            deframer.Bit(level == lastLevel ? 1 : 0, i); // NRZI: no change is a 1
            lastLevel = level;
        }
    }
    return out;
}

} // namespace skerry::air
