// SPDX-License-Identifier: MIT
#include "protocols/sentence.h"

#include "kernel/hex_digits.h"
#include "kernel/station.h"

#include <cstring>

namespace skerry {

namespace {

constexpr uint8_t HEX_NOT_DIGIT = 0xFF;

constexpr std::array<uint8_t, 256> MakeHexDigitTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) {
        entry = HEX_NOT_DIGIT;
    }
    for (uint8_t d = 0; d < 10; ++d) {
        table['0' + d] = d;
    }
    for (uint8_t d = 0; d < 6; ++d) {
        table['A' + d] = static_cast<uint8_t>(10 + d);
    }
    return table;
}

// Upper-case only: the station never accepted lower-case checksums.
constexpr std::array<uint8_t, 256> HexDigitTable = MakeHexDigitTable();

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

uint8_t DigitValue(char c) {
    return static_cast<uint8_t>(c - '0');
}

// Unsigned 32-bit arithmetic so that long digit runs wrap instead of overflowing.
uint32_t Accumulate(uint32_t value, char digit) {
    return value * 10u + DigitValue(digit);
}

int32_t ApplySign(uint32_t magnitude, bool negative) {
    const uint32_t v = negative ? 0u - magnitude : magnitude;
    return static_cast<int32_t>(v);
}

char* PutText(char* dest, const char* text) {
    while (*text != '\0') {
        *dest++ = *text++;
    }
    return dest;
}

char* PutStatusHead(char* dest, uint8_t cls, uint8_t first, uint8_t second) {
    dest = PutText(dest, "$PKWO,");
    dest = PutDecimalField(dest, cls, 1);
    *dest++ = ',';
    dest = PutDecimalField(dest, first, 2);
    *dest++ = ',';
    dest = PutDecimalField(dest, second, 2);
    *dest++ = ',';
    return dest;
}

} // namespace

char* PutDecimalField(char* dest, uint8_t value, uint8_t width) {
    if (width == 0) {
        return dest;
    }
    char* const end = dest + width;
    for (char* p = dest; p != end; ++p) {
        *p = '0';
    }
    // Digits beyond the width are dropped, never written in front of the field.
    char* p = end;
    while (value != 0 && p != dest) {
        *--p = static_cast<char>('0' + value % 10);
        value = static_cast<uint8_t>(value / 10);
    }
    return end;
}

uint16_t BuildStatusSentence(char* buffer, uint8_t cls, uint8_t first, uint8_t second,
                             const char* text) {
    if (text[0] == '\0') {
        return 0;
    }
    char* p = PutStatusHead(buffer, cls, first, second);
    // Longer texts are cut so that the sentence still fits SentenceOutBuffer.
    for (uint16_t n = 0; n < STATUS_TEXT_MAX && text[n] != '\0'; ++n) {
        *p++ = text[n];
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<uint16_t>(p - buffer);
}

uint16_t BuildBitReportSentence(char* buffer, uint8_t cls, uint8_t first, uint8_t second,
                                uint8_t third, uint8_t item, uint8_t flags) {
    char* p = PutStatusHead(buffer, cls, first, second);
    p = PutDecimalField(p, third, 2);
    p = PutText(p, " : ");
    p = PutDecimalField(p, item, 1);
    p = PutText(p, " : ");
    for (int bit = 7; bit >= 0; --bit) {
        *p++ = ((flags >> bit) & 1) != 0 ? '1' : '0';
        if (bit != 0) {
            *p++ = ' ';
        }
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<uint16_t>(p - buffer);
}

void SendChecksummedCommand(Station& st, const char* text) {
    auto& out = st.sentenceOut.text;
    // Room for "*hh" CR LF and the terminator after the copied text.
    constexpr uint16_t TAIL = 6;
    uint16_t n = 0;
    while (text[n] != '\0' && n < SENTENCE_OUT_SIZE - TAIL) {
        out[n] = text[n];
        ++n;
    }
    uint8_t checksum = 0;
    bool afterDollar = false;
    for (uint16_t i = 0; i < n; ++i) {
        if (afterDollar) {
            checksum = static_cast<uint8_t>(checksum ^ static_cast<uint8_t>(out[i]));
        } else if (out[i] == '$') {
            afterDollar = true;
        }
    }
    out[n++] = '*';
    out[n++] = UPPER_HEX_DIGITS[checksum >> 4];
    out[n++] = UPPER_HEX_DIGITS[checksum & 0x0F];
    out[n++] = '\r';
    out[n++] = '\n';
    out[n] = '\0';
    st.sentenceOut.length = n;
    EpfdSendText(st, reinterpret_cast<const uint8_t*>(out.data()), n);
}

int32_t ParseInt(const char* text) {
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    uint32_t value = 0;
    for (; IsDigit(*text); ++text) {
        value = Accumulate(value, *text);
    }
    return ApplySign(value, negative);
}

int32_t ParseTenths(const char* text) {
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    uint32_t value = 0;
    for (;; ++text) {
        if (IsDigit(*text)) {
            value = Accumulate(value, *text);
            continue;
        }
        if (*text == '.') {
            // One decimal only; a point with no digit after it counts as ".0".
            const char tenth = IsDigit(text[1]) ? text[1] : '0';
            value = Accumulate(value, tenth);
        }
        break;
    }
    return ApplySign(value, negative);
}

uint16_t ParseU16(const char* text) {
    uint16_t value = 0;
    for (; IsDigit(*text); ++text) {
        value = static_cast<uint16_t>(value * 10u + DigitValue(*text));
    }
    return value;
}

uint8_t ParseU8(const char* text) {
    uint8_t value = 0;
    for (; IsDigit(*text); ++text) {
        value = static_cast<uint8_t>(value * 10u + DigitValue(*text));
    }
    return value;
}

char* CopyField(char* dest, const char* source, uint8_t count) {
    if (source[0] == '\0' || count == 0) {
        return dest;
    }
    uint8_t i = 0;
    for (; i < count && source[i] != '\0'; ++i) {
        dest[i] = source[i];
    }
    for (; i < count; ++i) {
        dest[i] = '\0';
    }
    dest[count] = '\0';
    return dest + count;
}

uint16_t HexPairToByte(char high, char low) {
    const uint8_t h = HexDigitTable[static_cast<uint8_t>(high)];
    const uint8_t l = low == '\0' ? 0 : HexDigitTable[static_cast<uint8_t>(low)];
    if (h == HEX_NOT_DIGIT || l == HEX_NOT_DIGIT) {
        return HEX_PAIR_INVALID;
    }
    return static_cast<uint16_t>((h << 4) | l);
}

void EmitTrace(Station& st, uint8_t level, uint8_t kind, const char* text) {
    if (st.debugLevel != level) {
        return;
    }
    const uint16_t length = BuildStatusSentence(st.sentenceOut.text.data(), 3, level, kind, text);
    st.sentenceOut.length = length;
    if (length == 0) {
        return;
    }
    st.host->PpWrite(reinterpret_cast<const uint8_t*>(st.sentenceOut.text.data()), length);
}

} // namespace skerry
