// SPDX-License-Identifier: MIT
// The transmit frame builder (task 5): HDLC framing with CRC, stuffing and NRZI.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace skerry {

struct Station;
struct TaskSlot;

// msgCode of TASK_TX_BUILD.
inline constexpr uint8_t TX_BUILD_MSG8 = 8;
inline constexpr uint8_t TX_BUILD_MSG21 = 21;
inline constexpr uint8_t TX_BUILD_TEST_PATTERN = 96;

inline constexpr uint16_t TX_PAYLOAD_CAPACITY = 161;
inline constexpr uint16_t TX_BIT_CAPACITY = 512;

struct TxFrameWork {
    std::array<uint8_t, TX_PAYLOAD_CAPACITY> payload; // message, then the two FCS bytes
    std::array<uint8_t, TX_BIT_CAPACITY> bits;        // one line bit (later level) per byte
    uint16_t bitCount;
    uint8_t preambleBits; // training sequence and start flag
    uint16_t crc;
    uint16_t stuffReg; // high byte: byte being sent; low byte: recent data bits, newest in bit 7
    uint16_t bitPos;   // index into bits of the next bit
    uint8_t history;   // waveform synthesiser's bit history
    uint16_t samplePos;
    uint16_t levelPos;
};

struct VdoCopy {
    uint8_t length;
    std::array<uint8_t, TX_PAYLOAD_CAPACITY> data;
};

// Bit-reflected CRC-CCITT (polynomial 0x8408), built at compile time.
inline constexpr std::array<uint16_t, 256> Crc16Table = [] {
    std::array<uint16_t, 256> t{};
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? static_cast<uint16_t>((c >> 1) ^ 0x8408u)
                              : static_cast<uint16_t>(c >> 1);
        }
        t[i] = c;
    }
    return t;
}();

// The HDLC frame check sequence (CRC-16/X-25): sent low byte first.
uint16_t FrameCheckSequence(std::span<const uint8_t> bytes);

void TxFrameInit(Station& st);
void PutByteRaw(Station& st, uint8_t b);
void PutByteStuffed(Station& st, uint8_t b);
void TaskTxBuild(Station& st, TaskSlot& slot);

} // namespace skerry
