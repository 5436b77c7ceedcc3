// SPDX-License-Identifier: MIT
#include "operator/nmea.h"

#include "kernel/hex_digits.h"
#include "protocols/sentence.h"

namespace skerry::op {

namespace {

std::string_view WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

char Upper(char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

uint8_t NmeaChecksum(std::string_view body) {
    uint8_t sum = 0;
    for (char c : body) {
        sum ^= static_cast<uint8_t>(c);
    }
    return sum;
}

std::string HexByte(uint8_t value) {
    return {UPPER_HEX_DIGITS[value >> 4], UPPER_HEX_DIGITS[value & 15]};
}

std::string HexBytes(const uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += HexByte(bytes[i]);
    }
    return out;
}

bool DecodeHex(std::string_view text, uint8_t* out, std::size_t count, HexCase digits) {
    if (text.size() != 2 * count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        char high = text[2 * i];
        char low = text[2 * i + 1];
        if (digits == HexCase::Any) {
            high = Upper(high);
            low = Upper(low);
        }
        // The station's reader counts a terminator as a low digit of 0; text
        // here has its length, so a NUL is no digit.
        const uint16_t value = low == '\0' ? HEX_PAIR_INVALID : HexPairToByte(high, low);
        if (value & HEX_PAIR_INVALID) {
            return false;
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

std::string WithChecksum(std::string_view sentence) {
    sentence = WithoutLineEnd(sentence);
    std::string out;
    if (sentence.empty() || (sentence.front() != '$' && sentence.front() != '!')) {
        out = "$";
    }
    out += sentence;
    if (out.find('*') != std::string::npos) {
        return out;
    }
    return out + "*" + HexByte(NmeaChecksum(std::string_view(out).substr(1)));
}

Sentence ParseSentence(std::string_view line) {
    Sentence s;
    line = WithoutLineEnd(line);
    s.text = std::string(line);
    std::string_view body = line;
    if (!body.empty() && (body.front() == '$' || body.front() == '!')) {
        s.start = body.front();
        body.remove_prefix(1);
    }
    const auto star = body.find('*');
    std::string_view data = body.substr(0, star);
    if (star != std::string_view::npos && s.start != 0) {
        const std::string_view given = body.substr(star + 1);
        uint8_t sum = 0;
        const bool good = DecodeHex(given, &sum, 1) && sum == NmeaChecksum(data);
        s.checksum = good ? ChecksumState::Good : ChecksumState::Bad;
    }
    std::size_t from = 0;
    while (true) {
        const auto comma = data.find(',', from);
        s.fields.emplace_back(data.substr(from, comma - from));
        if (comma == std::string_view::npos) {
            break;
        }
        from = comma + 1;
    }
    return s;
}

std::string_view SplitTagBlock(std::string_view line, std::optional<int64_t>& unixTime) {
    unixTime.reset();
    if (line.empty() || line.front() != '\\') {
        return line;
    }
    const auto end = line.find('\\', 1);
    if (end == std::string_view::npos) {
        return line;
    }
    const std::string_view block = line.substr(1, end - 1);
    const std::string_view body = block.substr(0, block.find('*'));
    std::size_t from = 0;
    while (from <= body.size()) {
        const auto comma = body.find(',', from);
        const std::string_view item = body.substr(from, comma - from);
        if (item.size() > 2 && item.substr(0, 2) == "c:") {
            int64_t value = 0;
            bool digits = true;
            for (char c : item.substr(2)) {
                digits = digits && c >= '0' && c <= '9' && value < INT64_MAX / 10;
                value = value * 10 + (c - '0');
            }
            if (digits) {
                unixTime = value;
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        from = comma + 1;
    }
    return line.substr(end + 1);
}

} // namespace skerry::op
