// SPDX-License-Identifier: MIT
#include "host/burst/burst_writer.h"

#include "radio/waveform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <string>

namespace skerry {

namespace {

constexpr uint8_t DRIVE_CENTRE = 128;
constexpr double PEAK_DEVIATION = 115.0; // 243 - 128 and 128 - 13
constexpr double AUDIO_PEAK = 0.7 * 32767.0;
// Band edge of the resampling filter: below the output's 24 kHz Nyquist
// limit and well above the GMSK spectrum at 9600 bit/s.
constexpr double CUTOFF_HZ = 20000.0;
constexpr int FILTER_HALF_TAPS = 24;

uint16_t ValidSamples(const TxSampleBuffer& tx) {
    return std::min<uint16_t>(tx.sampleCount, TX_SAMPLE_CAPACITY);
}

// Drive offsets at the modulator rate, padded with centre (no deviation).
std::vector<double> DeviationTrack(const TxSampleBuffer& tx) {
    const auto pad = static_cast<std::size_t>(BURST_AUDIO_PADDING_S * MODULATOR_SAMPLE_RATE);
    std::vector<double> track(pad, 0.0);
    for (uint16_t i = 0; i < ValidSamples(tx); ++i) {
        track.push_back(static_cast<double>(tx.samples[i]) - DRIVE_CENTRE);
    }
    track.resize(track.size() + pad, 0.0);
    return track;
}

// Hann-windowed sinc low-pass, evaluated at a fractional input offset.
double FilterTap(double offset) {
    const double fc = 2.0 * CUTOFF_HZ / MODULATOR_SAMPLE_RATE;
    const double x = fc * offset;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * offset / (FILTER_HALF_TAPS + 1));
    return fc * sinc * window;
}

// The output rate is the modulator's times UP / DOWN, so an output sample
// falls at one of UP fractional offsets from an input sample: the filter's
// taps are worked out once for each of them.
constexpr uint32_t RATE_GCD = std::gcd(MODULATOR_SAMPLE_RATE, BURST_AUDIO_RATE);
constexpr uint32_t UP = BURST_AUDIO_RATE / RATE_GCD;
constexpr uint32_t DOWN = MODULATOR_SAMPLE_RATE / RATE_GCD;
constexpr std::size_t TAPS = 2 * FILTER_HALF_TAPS + 1;
using PhaseTaps = std::array<std::array<double, TAPS>, UP>;

PhaseTaps MakePhaseTaps() {
    PhaseTaps taps{};
    for (uint32_t p = 0; p < UP; ++p) {
        const double fraction = static_cast<double>(p) / UP;
        for (int j = -FILTER_HALF_TAPS; j <= FILTER_HALF_TAPS; ++j) {
            taps[p][static_cast<std::size_t>(j + FILTER_HALF_TAPS)] = FilterTap(fraction - j);
        }
    }
    return taps;
}

// Output sample n, at input position n * DOWN / UP.
double Interpolate(const std::vector<double>& track, const PhaseTaps& taps, std::size_t n) {
    const std::size_t at = n * DOWN;
    const auto centre = static_cast<long>(at / UP);
    const auto& phase = taps[at % UP];
    double sum = 0.0;
    for (int j = -FILTER_HALF_TAPS; j <= FILTER_HALF_TAPS; ++j) {
        const long k = centre + j;
        if (k < 0 || k >= static_cast<long>(track.size())) {
            continue;
        }
        sum += track[static_cast<std::size_t>(k)] *
               phase[static_cast<std::size_t>(j + FILTER_HALF_TAPS)];
    }
    return sum;
}

void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The whole file in one piece, so that a failure has one cause to tell: the
// errno of the call that failed (a full disk often shows only at the close).
bool WriteWhole(const std::filesystem::path& path, const std::string& bytes, std::error_code* why) {
    const auto fail = [why](int code) {
        if (why != nullptr) {
            *why = std::error_code(code != 0 ? code : EIO, std::generic_category());
        }
        return false;
    };
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return fail(errno);
    }
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    const int writeError = errno;
    if (std::fclose(f) != 0 || !written) {
        return fail(written ? errno : writeError);
    }
    return true;
}

} // namespace

std::vector<int16_t> BurstDiscriminatorAudio(const TxSampleBuffer& tx) {
    const std::vector<double> track = DeviationTrack(tx);
    const PhaseTaps taps = MakePhaseTaps();
    const std::size_t count = track.size() * UP / DOWN;
    const double gain = AUDIO_PEAK / PEAK_DEVIATION;
    std::vector<int16_t> audio;
    audio.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double v = std::clamp(gain * Interpolate(track, taps, n), -32767.0, 32767.0);
        audio.push_back(static_cast<int16_t>(std::lround(v)));
    }
    return audio;
}

bool WriteBurstWav(const std::filesystem::path& path, const TxSampleBuffer& tx,
                   std::error_code* why) {
    const std::vector<int16_t> audio = BurstDiscriminatorAudio(tx);
    constexpr uint32_t BYTES_PER_SAMPLE = 2;
    const auto dataBytes = static_cast<uint32_t>(audio.size() * BYTES_PER_SAMPLE);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4); // fmt chunk size
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, BURST_AUDIO_RATE, 4);
    PutLe(out, BURST_AUDIO_RATE * BYTES_PER_SAMPLE, 4);
    PutLe(out, BYTES_PER_SAMPLE, 2); // block align
    PutLe(out, 16, 2);               // bits per sample
    out += "data";
    PutLe(out, dataBytes, 4);
    for (const int16_t s : audio) {
        PutLe(out, static_cast<uint16_t>(s), 2);
    }
    return WriteWhole(path, out, why);
}

bool WriteBurstCsv(const std::filesystem::path& path, const TxSampleBuffer& tx,
                   std::error_code* why) {
    std::string out = "index,sample,paLevel\n";
    for (uint16_t i = 0; i < ValidSamples(tx); ++i) {
        out += std::to_string(i);
        out += ',';
        out += std::to_string(unsigned{tx.samples[i]});
        out += ',';
        out += std::to_string(unsigned{tx.paLevels[i]});
        out += '\n';
    }
    return WriteWhole(path, out, why);
}

} // namespace skerry
