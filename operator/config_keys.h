// SPDX-License-Identifier: MIT
// Every key of the operator's configuration file, once: the parser takes
// exactly these, the dump writes them, and the reference document and the
// JSON Schema are generated from them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skerry::op {

enum class KeyType {
    Integer, // whole number in [min, max]; true and false read as 1 and 0 where 0..1 fits
    Real,    // number, in [realMin, realMax] when the range is given
    Text,    // text in quotes, at most `max` characters
    Angle,   // "DD MM.mmmm N" or "DD MM SS.sss N", or a table of the record's own values
    Minutes, // a minute 0..59, a list of them, "even", "odd" or "all"
    Channel, // "A", "B" or "none"
    Hex,     // `max` bytes as twice as many hexadecimal digits
    Inline,  // an inline table of the keys of the section of the same name
};

// How a section is written: top-level keys, a [table], [[tables]] or an
// inline table of a top-level key.
enum class SectionKind { Top, Table, TableArray, InlineTable };

struct ConfigSection {
    std::string name; // "" for the top level
    SectionKind kind;
    std::string meaning;
};

struct ConfigKey {
    std::string section; // "" for the top level
    std::string name;
    std::string oldName; // an earlier spelling still read (with a notice), or ""
    KeyType type;
    int64_t min = 0, max = 0;                  // Integer range; Text and Hex length
    bool hasRealRange = false;                 // Real
    double realMin = 0, realMax = 0, step = 0; // Real range and resolution
    std::string unit;
    std::string defaultText; // what an absent key means
    std::string field;       // the station's record field it sets
    std::string example;     // a TOML value
    std::string meaning;
    bool required = false; // within its section
    std::string Path() const { return section.empty() ? name : section + "." + name; }
};

const std::vector<ConfigSection>& ConfigSections();
const std::vector<ConfigKey>& ConfigKeys();
// The key of `section` spelt `name`, by its current or its old spelling;
// nullptr when there is none.
const ConfigKey* FindConfigKey(std::string_view section, std::string_view name);
// The key that must exist (a programming error otherwise).
const ConfigKey& ConfigKeyOf(std::string_view section, std::string_view name);

// The reference document (docs/configuration.md) and the JSON Schema an editor
// uses to complete and check a file.
std::string ConfigReferenceMarkdown();
nlohmann::ordered_json ConfigJsonSchema();

} // namespace skerry::op
