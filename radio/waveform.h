// GMSK waveform synthesis, transmitter test patterns and the test-control task.
#pragma once

#include <array>
#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

inline constexpr uint16_t TX_SAMPLE_CAPACITY = 4096;

// The block starts with the enable value that keying copies into the channels.
struct TxSampleBuffer {
    uint8_t txEnableValue; // TxEnableValue
    uint16_t sampleCount;
    std::array<uint8_t, TX_SAMPLE_CAPACITY> samples;
    std::array<uint8_t, TX_SAMPLE_CAPACITY> paLevels;
};

void TaskTestControl(Station& st, TaskSlot& slot);

} // namespace skerry
