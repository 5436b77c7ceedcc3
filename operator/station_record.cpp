// SPDX-License-Identifier: MIT
#include "operator/station_record.h"

#include "files/file_rule.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace skerry::op {

namespace {

std::string_view WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

} // namespace

DumpDecode DecodeDump(std::string_view line) {
    DumpDecode out;
    line = WithoutLineEnd(line);
    if (!StartsWith(line, DUMP_HEAD)) {
        out.problem = "not a configuration dump";
        return out;
    }
    const std::string_view hex = line.substr(DUMP_HEAD.size());
    if (hex.size() < 2 * DUMP_SHOWN_BYTES) {
        out.problem = "cut short: " + std::to_string(hex.size()) + " of " +
                      std::to_string(2 * DUMP_SHOWN_BYTES) + " hexadecimal digits";
        return out;
    }
    if (hex.size() > 2 * DUMP_SHOWN_BYTES) {
        out.problem = "too long: " + std::to_string(hex.size()) + " hexadecimal digits, " +
                      std::to_string(2 * DUMP_SHOWN_BYTES) + " expected";
        return out;
    }
    StationConfig config{};
    uint8_t* bytes = config.Bytes();
    for (std::size_t i = 0; i < DUMP_SHOWN_BYTES; ++i) {
        if (!DecodeHex(hex.substr(2 * i, 2), bytes + i, 1)) {
            out.problem = "not hexadecimal at byte " + std::to_string(i);
            return out;
        }
    }
    bytes[DUMP_SHOWN_BYTES] = 0;
    out.config = config;
    return out;
}

std::string EncodeDump(const StationConfig& config) {
    return std::string(DUMP_HEAD) + HexBytes(config.Bytes(), DUMP_SHOWN_BYTES);
}

std::optional<StatusLine> DecodeStatusLine(std::string_view line, std::string& problem) {
    line = WithoutLineEnd(line);
    if (!StartsWith(line, STATUS_HEAD)) {
        problem = "not a status line";
        return std::nullopt;
    }
    const std::string_view body = line.substr(STATUS_HEAD.size());
    // "SS,A1,A2,A3,A4,RRRRRRRRRR"
    if (body.size() != 25) {
        problem = "cut short or too long: " + std::to_string(body.size()) +
                  " characters after "
                  "the head, 25 expected";
        return std::nullopt;
    }
    const auto byteAt = [&](std::size_t at, uint8_t& out) {
        return DecodeHex(body.substr(at, 2), &out, 1);
    };
    StatusLine s;
    bool ok = byteAt(0, s.statusInputs);
    for (std::size_t i = 0; i < 4; ++i) {
        ok = ok && body[2 + 3 * i] == ',' && byteAt(3 + 3 * i, s.adc[i]);
    }
    ok = ok && body[14] == ',';
    for (std::size_t i = 0; i < 5; ++i) {
        ok = ok && byteAt(15 + 2 * i, s.replyWindow[i]);
    }
    if (!ok) {
        problem = "malformed status line";
        return std::nullopt;
    }
    return s;
}

LineKind ClassifyLine(const Sentence& s) {
    if (s.start == 0) {
        return LineKind::Noise;
    }
    if (s.start == '!') {
        return s.fields[0] == "AIVDO" || s.fields[0] == "AIVDM" ? LineKind::Report
                                                                : LineKind::Other;
    }
    const std::string_view text = s.text;
    if (StartsWith(text, VERSION_HEAD)) {
        return LineKind::Version;
    }
    if (StartsWith(text, DUMP_HEAD)) {
        return LineKind::Dump;
    }
    if (StartsWith(text, STATUS_HEAD)) {
        return LineKind::Status;
    }
    if (StartsWith(text, "$PKWO,2,18,")) {
        return LineKind::LogReply;
    }
    if (StartsWith(text, "$PKWO,3,")) {
        return LineKind::Trace;
    }
    return LineKind::Other;
}

bool ReadImage(const std::filesystem::path& path, EepromImage& image, std::string& problem) {
    const FileRead read = ReadWholeFile(path, FileUse::Read, image.size());
    const bool wrongSize = read.tooLarge || (read.outcome == FileRead::Outcome::Loaded &&
                                             read.bytes.size() != image.size());
    if (wrongSize) {
        problem = path.string() + ": an AT24C16 image has " + std::to_string(EEPROM_BYTES) +
                  " bytes, this file has " + std::to_string(read.size);
        return false;
    }
    if (read.outcome != FileRead::Outcome::Loaded) {
        problem = path.string() + ": cannot open: " +
                  (read.reason.empty() ? std::string(std::strerror(ENOENT)) : read.reason);
        return false;
    }
    std::copy(read.bytes.begin(), read.bytes.end(), image.begin());
    return true;
}

bool WriteImage(const std::filesystem::path& path, const EepromImage& image, std::string& problem) {
    const std::string reason = ReplaceWholeFile(path, image);
    if (!reason.empty()) {
        problem = path.string() + ": cannot write: " + reason;
        return false;
    }
    return true;
}

StationConfig ConfigOfImage(const EepromImage& image) {
    StationConfig config{};
    std::memcpy(config.Bytes(), image.data(), STATION_CONFIG_SIZE);
    return config;
}

void PutConfig(EepromImage& image, const StationConfig& config) {
    std::memcpy(image.data(), config.Bytes(), STATION_CONFIG_SIZE);
}

} // namespace skerry::op
