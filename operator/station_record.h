// SPDX-License-Identifier: MIT
// The station's configuration record as it leaves the station: the dump
// sentence, the status line and the EEPROM image file. The byte layout is the
// firmware's own (kernel/station_config.h).
#pragma once

#include "kernel/station_config.h"
#include "operator/nmea.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skerry::op {

inline constexpr std::string_view DUMP_HEAD = "$PKWO,2,17,00,";
inline constexpr std::string_view STATUS_HEAD = "$PKWO,2,17,02,";
inline constexpr std::string_view VERSION_HEAD = "$PKWO,2,1,";
// The dump shows bytes 0..1006; byte 1007 never leaves the station.
inline constexpr std::size_t DUMP_SHOWN_BYTES = STATION_CONFIG_SIZE - 1;

inline constexpr std::size_t EEPROM_BYTES = 2048;
using EepromImage = std::array<uint8_t, EEPROM_BYTES>;

struct DumpDecode {
    std::optional<StationConfig> config; // byte 1007 is 0
    std::string problem;                 // why not, when config is empty
};

// A received line "$PKWO,2,17,00,<2014 hex digits>" (CR LF optional).
DumpDecode DecodeDump(std::string_view line);

// The line the station writes for this record, without CR LF.
std::string EncodeDump(const StationConfig& config);

struct StatusLine {
    uint8_t statusInputs = 0;
    std::array<uint8_t, 4> adc{}; // low byte of each reading
    std::array<uint8_t, 5> replyWindow{};
};

std::optional<StatusLine> DecodeStatusLine(std::string_view line, std::string& problem);

// What a line from the station is, for routing and printing.
enum class LineKind {
    Version,  // "$PKWO,2,1,..."
    Dump,     // "$PKWO,2,17,00,..."
    Status,   // "$PKWO,2,17,02,..."
    LogReply, // "$PKWO,2,18,..."
    Trace,    // "$PKWO,3,..."
    Report,   // "!AIVDO" / "!AIVDM"
    Other,    // any other sentence
    Noise,    // no start character
};
LineKind ClassifyLine(const Sentence& s);

// Reads a 2048-byte image under the file rule (files/file_rule.h); any other
// size, or what is not a regular file, is refused with the reason.
bool ReadImage(const std::filesystem::path& path, EepromImage& image, std::string& problem);
// Replaces the image whole under the file rule: a new file beside the link's
// final target, renamed over it, so a failure leaves the old file as it was.
bool WriteImage(const std::filesystem::path& path, const EepromImage& image, std::string& problem);

StationConfig ConfigOfImage(const EepromImage& image);
void PutConfig(EepromImage& image, const StationConfig& config);

} // namespace skerry::op
