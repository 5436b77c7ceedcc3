// The transmit frame builder (task 5): HDLC framing with CRC, stuffing and NRZI.
#pragma once

#include <array>
#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

struct TxFrameWork {
    std::array<uint8_t, 161> payload;
    std::array<uint8_t, 512> bits;
    uint16_t bitCount;
    uint8_t preambleBits;
    uint16_t crc;
    uint16_t stuffReg;
    uint16_t bitPos;   // index into bits of the next bit
    uint8_t history;   // waveform synthesiser's bit history
    uint16_t samplePos;
    uint16_t levelPos;
};

struct VdoCopy {
    uint8_t length;
    std::array<uint8_t, 161> data;
};

void TxFrameInit(Station& st);
void TaskTxBuild(Station& st, TaskSlot& slot);

} // namespace skerry
