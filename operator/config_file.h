// SPDX-License-Identifier: MIT
// The operator's configuration file (TOML, the layout a person writes) and
// its mapping onto the station's record, both ways.
#pragma once

#include "kernel/station_config.h"
#include "operator/station_record.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skerry::op {

// A record of the configuration (a schedule entry, an event) that holds nothing:
// every byte zero, as a cleared station keeps it.
template <typename T> bool IsEmptyRecord(const T& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// Where a configuration goes. Over the line only what a sentence can set is
// possible; an image takes every byte of the record.
enum class Target { Line, Image };

struct ConfigFile {
    // Every field the file sets, as the station would hold it; the rest zero.
    StationConfig config{};
    bool hasMmsi = false;
    bool hasName = false;       // name (sent with the dimensions)
    bool hasDimensions = false; // dimensions A..D
    bool hasNameExtension = false;
    bool hasAtonType = false;
    bool hasReference = false; // position, radius and override go together
    bool hasSchedule = false;  // the whole hour: minutes not listed are empty
    bool hasEvents = false;    // all eight: definitions not listed are empty
    // Observations for the met/hydro message: (index into MET_HYDRO_FIELDS,
    // the integer the station stores), in table order.
    std::vector<std::pair<std::size_t, int32_t>> metHydro;
    // Byte ranges of the record set from [station] and [reserved] (images only).
    std::vector<std::pair<std::size_t, std::size_t>> heldRanges;
    std::vector<std::string> heldKeys; // the same, as "station.epfd_type", ...
    // Bytes 1008..2047 of an image, from [image] tail.
    std::optional<std::vector<uint8_t>> imageTail;
    // Where the file gave each part (0: not given), for messages about them.
    std::string source;
    std::array<uint32_t, 60> scheduleLine{}; // the slot (or the table) of each minute
    std::array<uint32_t, 8> eventLine{};
    uint32_t referenceLine = 0;
    uint32_t metHydroLine = 0;
};

struct ConfigProblem {
    std::string source;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
    // "FILE:LINE:COLUMN: MESSAGE"
    std::string Text() const;
};

struct ConfigLoad {
    std::optional<ConfigFile> file; // set only when there are no problems
    std::vector<ConfigProblem> problems;
    std::vector<std::string> notes; // things the file says that the target cannot take
    // Read, but spelt as an earlier release did: "FILE:LINE:COLUMN: ..." each.
    std::vector<ConfigProblem> notices;
};

ConfigLoad ParseConfig(std::string_view text, const std::string& sourceName, Target target);
// A configuration file larger than this is refused unread.
inline constexpr std::size_t CONFIG_FILE_MAX_BYTES = 1024 * 1024;
// Reads the file under the file rule (files/file_rule.h): a link is followed;
// what is not a regular file, or is over the bound, is one problem naming it.
ConfigLoad LoadConfig(const std::filesystem::path& path, Target target);

// Copies every part the file sets onto the record (and the image's tail).
void ApplyConfig(const ConfigFile& file, StationConfig& config);
void ApplyConfig(const ConfigFile& file, EepromImage& image);

// The record in the file's layout; fields the station keeps itself go under
// "station" and reserved bytes under "reserved" by the station's names. Keys
// ending in "_text" explain the value before them (comments in TOML).
enum class RecordSource { Dump, Image };
nlohmann::ordered_json DescribeConfig(const StationConfig& config, RecordSource source,
                                      const EepromImage* image = nullptr);

// One value as the TOML file writes it.
std::string TomlValueText(const nlohmann::ordered_json& value);

// The document as TOML that ParseConfig reads back to the same record.
std::string ToToml(const nlohmann::ordered_json& doc, const std::string& headerComment);

struct ConfigDifference {
    std::string field;
    std::string wanted; // as the file has it
    std::string found;  // as the station has it
};

// Field by field, over every part the file sets (met/hydro values excepted:
// the record does not hold them).
std::vector<ConfigDifference> CompareConfig(const ConfigFile& file, const StationConfig& station);

// Pieces of DescribeConfig, shared with the comparison.
nlohmann::ordered_json DescribeScheduleEntry(const ScheduleEntry& e, std::size_t minute);
nlohmann::ordered_json DescribeEvent(const EventDefinition& e, std::size_t index);
nlohmann::ordered_json DescribeAngle(char hemisphere, double degrees, double minutes,
                                     double seconds, bool latitude);
std::string NameText(const char* bytes, std::size_t count);

// Degrees, minutes and seconds of the reference position as the sentence
// carries them, when the record's values are ones a sentence can set.
struct SentAngle {
    int32_t degrees, minutes, seconds, thousandths;
};
std::optional<SentAngle> SendableAngle(double degrees, double minutes, double seconds);

} // namespace skerry::op
