#include "air/shore_receiver.h"

#include "air/receiver.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace skerry::air {

namespace {

constexpr std::size_t MARGIN_SAMPLES = 64; // quiet air either side of a group

uint64_t StartSample(const Transmission& t) {
    return static_cast<uint64_t>(
        std::llround(static_cast<double>(t.startPass) * SAMPLE_RATE / PASSES_PER_SECOND));
}

uint64_t EndSample(const Transmission& t) {
    return StartSample(t) + t.drive.size();
}

// The passes a burst of n samples spans on the air.
uint64_t PassesFor(std::size_t samples) {
    return static_cast<uint64_t>(
        std::ceil(static_cast<double>(samples) * PASSES_PER_SECOND / SAMPLE_RATE));
}

bool Contains(const Reception& r, const std::vector<uint8_t>& payload) {
    return std::any_of(r.frames.begin(), r.frames.end(),
                       [&](const ReceivedFrame& f) { return f.payload == payload; });
}

} // namespace

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Decoded:
        return "decoded";
    case Outcome::Collided:
        return "collided";
    case Outcome::LostToNoise:
        return "lost to noise";
    case Outcome::NotAFrame:
        return "not a frame";
    }
    return "?";
}

void ShoreReceiver::Add(Transmission t) {
    pending_.push_back(std::move(t));
}

std::vector<Heard> ShoreReceiver::Flush(uint64_t nowPass) {
    std::vector<Heard> heard;
    for (const char channel : {'A', 'B'}) {
        // Bursts of this channel, grouped while they overlap.
        std::vector<Transmission> group;
        uint64_t groupEnd = 0;
        std::deque<Transmission> keep;
        const auto close = [&] {
            auto part = Receive(std::move(group));
            heard.insert(heard.end(), std::make_move_iterator(part.begin()),
                         std::make_move_iterator(part.end()));
            group.clear();
        };
        for (Transmission& t : pending_) {
            if (t.channel != channel) {
                keep.push_back(std::move(t));
                continue;
            }
            if (!group.empty() && StartSample(t) >= groupEnd) {
                close();
            }
            if (group.empty()) {
                groupEnd = 0;
            }
            groupEnd = std::max(groupEnd, EndSample(t));
            group.push_back(std::move(t));
        }
        // The last group is complete only once its end has passed: a burst
        // starting later could still overlap it.
        if (!group.empty()) {
            const uint64_t endPass =
                group.front().startPass + PassesFor(groupEnd - StartSample(group.front()));
            if (nowPass != UINT64_MAX && endPass >= nowPass) {
                for (Transmission& t : group) {
                    keep.push_back(std::move(t));
                }
                group.clear();
            } else {
                close();
            }
        }
        pending_.swap(keep);
    }
    std::stable_sort(heard.begin(), heard.end(), [](const Heard& a, const Heard& b) {
        return a.transmission.startPass < b.transmission.startPass;
    });
    return heard;
}

std::vector<Heard> ShoreReceiver::Receive(std::vector<Transmission> group) {
    const uint64_t first = StartSample(group.front());
    uint64_t last = first;
    for (const Transmission& t : group) {
        last = std::max(last, EndSample(t));
    }
    const std::size_t length = static_cast<std::size_t>(last - first) + 2 * MARGIN_SAMPLES;
    std::mt19937_64 rng(settings_.seed * 0x9E3779B97F4A7C15ull + ++groups_);
    std::uniform_real_distribution<double> anyPhase(-std::numbers::pi, std::numbers::pi);
    std::normal_distribution<float> noise(
        0.0f, static_cast<float>(DbmToAmplitude(settings_.noiseFloorDbm) / std::numbers::sqrt2));
    std::vector<Sample> noiseOnly(length);
    for (Sample& s : noiseOnly) {
        s = Sample(noise(rng), noise(rng));
    }
    std::vector<Sample> mix = noiseOnly;
    std::vector<double> phases;
    for (const Transmission& t : group) {
        phases.push_back(anyPhase(rng));
        const std::size_t at = static_cast<std::size_t>(StartSample(t) - first) + MARGIN_SAMPLES;
        AddBurst(t.drive, t.paLevels, DbmToAmplitude(t.levelDbm), phases.back(),
                 std::span(mix).subspan(at));
    }
    const Reception together = Demodulate(mix);

    std::vector<Heard> heard;
    for (std::size_t i = 0; i < group.size(); ++i) {
        Transmission& t = group[i];
        // What the burst carries: the frame heard on clean air.
        std::vector<Sample> clean(t.drive.size() + 2 * MARGIN_SAMPLES);
        AddBurst(t.drive, t.paLevels, 1.0, 0.0, std::span(clean).subspan(MARGIN_SAMPLES));
        const Reception alone = Demodulate(clean);
        Heard h;
        if (alone.frames.empty()) {
            h.outcome = Outcome::NotAFrame;
        } else if (Contains(together, alone.frames.front().payload)) {
            h.outcome = Outcome::Decoded;
            h.payload = alone.frames.front().payload;
        } else if (group.size() > 1) {
            // Alone with the same noise, would it have been heard?
            std::vector<Sample> solo = noiseOnly;
            const std::size_t at =
                static_cast<std::size_t>(StartSample(t) - first) + MARGIN_SAMPLES;
            AddBurst(t.drive, t.paLevels, DbmToAmplitude(t.levelDbm), phases[i],
                     std::span(solo).subspan(at));
            h.outcome = Contains(Demodulate(solo), alone.frames.front().payload)
                            ? Outcome::Collided
                            : Outcome::LostToNoise;
        } else {
            h.outcome = Outcome::LostToNoise;
        }
        ChannelCounts& c = t.channel == 'B' ? countsB_ : countsA_;
        if (h.outcome == Outcome::Decoded) {
            ++c.received;
        } else if (h.outcome == Outcome::Collided) {
            ++c.collided;
        } else if (h.outcome == Outcome::LostToNoise) {
            ++c.lostToNoise;
        }
        h.transmission = std::move(t);
        heard.push_back(std::move(h));
    }
    return heard;
}

} // namespace skerry::air
