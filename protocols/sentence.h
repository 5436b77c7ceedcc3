// SPDX-License-Identifier: MIT
// Building blocks shared by every sentence-handling task: the station's own
// "$PKWO" sentence builders, the field parsers and the trace gate.
#pragma once

#include <array>
#include <cstdint>

namespace skerry {

struct Station;

inline constexpr uint16_t SENTENCE_OUT_SIZE = 136;
inline constexpr uint16_t LONG_SENTENCE_SIZE = 2400;

struct SentenceOutBuffer {
    std::array<char, SENTENCE_OUT_SIZE> text;
    uint16_t length;
};

struct LongSentenceBuffer {
    std::array<char, LONG_SENTENCE_SIZE> text;
    uint16_t length;
};

// Longest trace text that still fits SentenceOutBuffer with its head and CR LF.
inline constexpr uint16_t STATUS_TEXT_MAX = 120;

// Set in HexPairToByte's result when either character is not a hex digit:
// the value then differs from every 8-bit checksum, and its low byte is 0.
inline constexpr uint16_t HEX_PAIR_INVALID = 0x100;

char* PutDecimalField(char* dest, uint8_t value, uint8_t width);
uint16_t BuildStatusSentence(char* buffer, uint8_t cls, uint8_t first, uint8_t second,
                             const char* text);
uint16_t BuildBitReportSentence(char* buffer, uint8_t cls, uint8_t first, uint8_t second,
                                uint8_t third, uint8_t item, uint8_t flags);
void SendChecksummedCommand(Station& st, const char* text);
int32_t ParseInt(const char* text);
int32_t ParseTenths(const char* text);
uint16_t ParseU16(const char* text);
uint8_t ParseU8(const char* text);
char* CopyField(char* dest, const char* source, uint8_t count);
// High nibble from the first character. A valid pair gives 0..255; anything
// else has HEX_PAIR_INVALID set. A terminator as the second character counts as 0.
uint16_t HexPairToByte(char high, char low);
void EmitTrace(Station& st, uint8_t level, uint8_t kind, const char* text);

} // namespace skerry
