// SPDX-License-Identifier: MIT
// GMSK waveform synthesis, transmitter test patterns and the test-control task.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace skerry {

struct Station;
struct TaskSlot;

inline constexpr uint16_t TX_SAMPLE_CAPACITY = 4096;
inline constexpr uint8_t SAMPLES_PER_BIT = 8;
inline constexpr uint8_t MODULATOR_IDLE = 127;
inline constexpr uint8_t PA_FULL_POWER = 158;

// The block starts with the enable value that keying copies into the channels.
struct TxSampleBuffer {
    uint8_t txEnableValue; // TxEnableValue
    uint16_t sampleCount;
    std::array<uint8_t, TX_SAMPLE_CAPACITY> samples;
    std::array<uint8_t, TX_SAMPLE_CAPACITY> paLevels;
};

// Modulator drive across one bit period, indexed by the window of three line
// levels (oldest in bit 2, newest in bit 0). 13 and 243 are the deviation
// extremes; where the oldest and middle levels differ the drive crosses 128.
inline constexpr std::array<std::array<uint8_t, SAMPLES_PER_BIT>, 8> GmskShapeTable{{
    {13, 13, 13, 13, 13, 13, 13, 13},
    {13, 14, 15, 18, 25, 38, 60, 90},
    {128, 165, 195, 213, 219, 213, 195, 165},
    {128, 166, 196, 218, 231, 238, 241, 242},
    {128, 90, 60, 38, 25, 18, 15, 14},
    {128, 91, 61, 43, 37, 43, 61, 91},
    {243, 242, 241, 238, 231, 218, 196, 166},
    {243, 243, 243, 243, 243, 243, 243, 243},
}};

// Power-amplifier rise over the first eight bit periods of a burst (and, read
// backwards, its fall over the last eight).
inline constexpr uint8_t PA_RAMP_LENGTH = 64;
inline constexpr std::array<uint8_t, PA_RAMP_LENGTH> PaRampTable = [] {
    constexpr std::array<uint8_t, 8> steps{0, 127, 133, 138, 143, 148, 153, PA_FULL_POWER};
    std::array<uint8_t, PA_RAMP_LENGTH> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = steps[i / SAMPLES_PER_BIT];
    }
    return t;
}();

// Fills samples and paLevels from the NRZI levels in the frame builder's bits.
void SynthesiseFrameWaveform(Station& st);

// Writes the bits of test pattern `code` (4..14), one per byte, into payload
// and synthesises them as line levels; paLevels is left alone. Returns false,
// touching nothing, for a code that names no pattern or a payload too small.
bool BuildTestPattern(Station& st, std::span<uint8_t> payload, uint8_t code);

void TaskTestControl(Station& st, TaskSlot& slot);

} // namespace skerry
