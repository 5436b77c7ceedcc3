// SPDX-License-Identifier: MIT
// Two configurations (files, images or a station's dump) compared field by
// field, in the configuration file's own layout.
#pragma once

#include "operator/config_file.h"

#include <string>
#include <vector>

namespace skerry::op {

// One field as the file writes it: the table it is under ("" at the top,
// "reference", "[[schedule]] minute = 7", ...), its key and its value.
struct ConfigField {
    std::string part; // what a side gives or not: "mmsi", "schedule", "station.epfd_type", ...
    std::string table;
    std::string key;
    std::string value;
    int tableRank = 0; // the file's order of tables and of keys in them
    int keyRank = 0;
};

// The fields a file gives (only the parts it sets; met/hydro values too).
std::vector<ConfigField> FieldsOfFile(const ConfigFile& file);
// Every field of a record; `image` adds the bytes past the record.
std::vector<ConfigField> FieldsOfRecord(const StationConfig& config, RecordSource source,
                                        const EepromImage* image = nullptr);

struct ConfigDiff {
    // Lines of the comparison: "[table]" headers, "-key = value" (A),
    // "+key = value" (B); empty when the two agree.
    std::vector<std::string> lines;
    std::size_t differences = 0;
    // Parts one side gives and the other does not, not compared: one line
    // for each side ("aton_type, station: only the second gives them").
    std::vector<std::string> oneSided;
};

// Parts given by both sides are compared field by field; within a part a
// field one side lacks (an empty schedule minute) counts as a difference.
ConfigDiff DiffConfigs(const std::vector<ConfigField>& a, const std::vector<ConfigField>& b);

} // namespace skerry::op
