// SPDX-License-Identifier: MIT
// Two configurations side by side, field by field.
#include "operator/config_diff.h"

#include "operator/config_keys.h"
#include "operator/met_hydro_fields.h"

#include <algorithm>
#include <map>
#include <set>

namespace skerry::op {

namespace {

using Json = nlohmann::ordered_json;

// Sort ranks that put the tables in the file's order. The gaps of 100 leave room for the minute or
// index that Schedule and Events add: minute 7 ranks 107, minute 59 ranks 159, event 3 ranks 203.
// Two different tables must not share a rank, since DiffConfigs pairs fields by rank and key, not
// by the table's text.
constexpr int TOP = 0, REFERENCE = 1, SCHEDULE = 100, EVENT = 200, MET_HYDRO = 300, STATION = 400,
              RESERVED = 500, IMAGE = 600;

// The size test comes first so that size() - 5 cannot wrap; a key that is just "_text" is not
// taken. Such keys put the value before them into words, so comparing them would count one
// difference twice.
bool IsTextKey(const std::string& key) {
    return key.size() > 5 && key.compare(key.size() - 5, 5, "_text") == 0;
}

// The rank is the key's index in ConfigKeys(), taken as a pointer distance, which works because
// the entries lie in one vector. An unknown key gets the vector's size and so sorts after the
// known ones; DiffConfigs then orders such keys by name.
int KeyRank(const std::string& section, const std::string& key) {
    const ConfigKey* k = FindConfigKey(section, key);
    return k ? static_cast<int>(k - ConfigKeys().data()) : static_cast<int>(ConfigKeys().size());
}

class Collector {
public:
    std::vector<ConfigField> fields;

    // A marker with an empty key: this side gives the part, even if no field follows. Without it a
    // schedule with no filled minute would look like no schedule at all, and would be reported as
    // one-sided instead of compared.
    void Part(const std::string& part) { fields.push_back({part, "", "", "", -1, -1}); }

    void Field(const std::string& part, int rank, const std::string& table,
               const std::string& section, const std::string& key, const Json& value) {
        // The value becomes TOML text here, so the later comparison is one of strings. The key is
        // ranked by section because table may hold a whole heading such as "[[schedule]] minute =
        // 7".
        fields.push_back({part, table, key, TomlValueText(value), rank, KeyRank(section, key)});
    }

    void Table(const std::string& part, int rank, const std::string& table,
               const std::string& section, const Json& j, const char* skip = nullptr) {
        for (auto& [key, value] : j.items()) {
            // skip names the key that the heading already shows, the minute or the index.
            if (!IsTextKey(key) && (skip == nullptr || key != skip)) {
                Field(part, rank, table, section, key, value);
            }
        }
    }

    void Schedule(const StationConfig& c) {
        Part("schedule");
        for (std::size_t m = 0; m < c.schedule.size(); ++m) {
            // An empty minute adds no field, so a minute filled on one side alone comes out as
            // lines of one sign.
            if (!IsEmptyRecord(c.schedule[m])) {
                Table("schedule", SCHEDULE + static_cast<int>(m),
                      "[[schedule]] minute = " + std::to_string(m), "schedule",
                      DescribeScheduleEntry(c.schedule[m], m), "minute");
            }
        }
    }

    void Events(const StationConfig& c) {
        Part("event");
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            if (!IsEmptyRecord(c.events[i])) {
                Table("event", EVENT + static_cast<int>(i),
                      "[[event]] index = " + std::to_string(i), "event",
                      DescribeEvent(c.events[i], i), "index");
            }
        }
    }

    // The top-level keys and the [reference] of a described record, those
    // whose part `given` takes.
    template <typename Given> void Top(const Json& doc, Given given) {
        for (const char* key : {"mmsi", "name", "name_extension", "aton_type", "dimensions"}) {
            if (!given(key)) {
                continue;
            }
            // The part is marked before the lookup, so a given key that the description leaves out
            // still meets the other side's value as a difference.
            Part(key);
            if (doc.contains(key)) {
                Field(key, TOP, "", "", key, doc[key]);
            }
        }
        if (given("reference")) {
            Part("reference");
            if (doc.contains("reference")) {
                Table("reference", REFERENCE, "reference", "reference", doc["reference"]);
            }
        }
    }

    // Here a part is a single key, "station.epfd_type" for instance, so a file that sets one held
    // key is compared on that key and not on its neighbours.
    template <typename Given> void Held(const Json& doc, Given given) {
        for (const char* section : {"station", "reserved"}) {
            if (!doc.contains(section)) {
                continue;
            }
            for (auto& [key, value] : doc[section].items()) {
                const std::string part = std::string(section) + "." + key;
                if (IsTextKey(key) || !given(part)) {
                    continue;
                }
                Part(part);
                // section is a const char*, and the std::string makes this a comparison of
                // characters, not of pointers.
                Field(part, std::string(section) == "station" ? STATION : RESERVED, section,
                      section, key, value);
            }
        }
    }
};

} // namespace

std::vector<ConfigField> FieldsOfRecord(const StationConfig& config, RecordSource source,
                                        const EepromImage* image) {
    const Json doc = DescribeConfig(config, source, image);
    Collector c;
    const auto all = [](const std::string&) { return true; };
    c.Top(doc, all);
    c.Schedule(config);
    c.Events(config);
    c.Held(doc, all);
    if (image != nullptr) {
        c.Part("image");
        if (doc.contains("image")) {
            c.Table("image", IMAGE, "image", "image", doc["image"]);
        } else {
            // When the description has no image table, the tail is written as zero bytes, two
            // digits a byte, so that the other side's tail has a text to be compared with.
            c.Field("image", IMAGE, "image", "image", "tail",
                    std::string(2 * (EEPROM_BYTES - STATION_CONFIG_SIZE), '0'));
        }
    }
    return c.fields;
}

// Parts the file leaves out are zero in its config; the flags keep those zeros from being compared
// as if the file had given them.
std::vector<ConfigField> FieldsOfFile(const ConfigFile& file) {
    const Json doc = DescribeConfig(file.config, RecordSource::Image);
    Collector c;
    const std::map<std::string, bool> parts = {
        {"mmsi", file.hasMmsi},
        {"name", file.hasName},
        {"name_extension", file.hasNameExtension},
        {"aton_type", file.hasAtonType},
        {"dimensions", file.hasDimensions},
        {"reference", file.hasReference},
    };
    // at() throws for a name that is not in the map, so a key added to the list in Top needs an
    // entry in parts too.
    c.Top(doc, [&](const std::string& part) { return parts.at(part); });
    if (file.hasSchedule) {
        c.Schedule(file.config);
    }
    if (file.hasEvents) {
        c.Events(file.config);
    }
    if (!file.metHydro.empty()) {
        c.Part("met_hydro");
        for (const auto& [index, raw] : file.metHydro) {
            const MetHydroField& f = MET_HYDRO_FIELDS[index];
            // Turns the stored integer back into the value a person writes: 123 in tenths with
            // offset 0 becomes 12.3.
            const Json value = f.tenths ? Json(raw / 10.0 + f.offset) : Json(raw + f.offset);
            c.Field("met_hydro", MET_HYDRO, "met_hydro", "met_hydro", f.fileName, value);
        }
    }
    const std::set<std::string> held(file.heldKeys.begin(), file.heldKeys.end());
    c.Held(doc, [&](const std::string& part) { return held.count(part) > 0; });
    if (file.imageTail) {
        c.Part("image");
        c.Field("image", IMAGE, "image", "image", "tail",
                HexBytes(file.imageTail->data(), file.imageTail->size()));
    }
    return c.fields;
}

ConfigDiff DiffConfigs(const std::vector<ConfigField>& a, const std::vector<ConfigField>& b) {
    std::set<std::string> partsA, partsB;
    for (const ConfigField& f : a) {
        partsA.insert(f.part);
    }
    for (const ConfigField& f : b) {
        partsB.insert(f.part);
    }
    // A null pointer means that side lacks the field. The pointers refer into a and b, which
    // outlive the map.
    struct Pair {
        const ConfigField* a = nullptr;
        const ConfigField* b = nullptr;
    };
    // The map both pairs and sorts. The key's name is part of the map's key because unknown keys
    // share one rank and would otherwise overwrite each other.
    std::map<std::tuple<int, int, std::string>, Pair> both;
    for (const ConfigField& f : a) {
        if (!f.key.empty() && partsB.count(f.part)) {
            both[{f.tableRank, f.keyRank, f.key}].a = &f;
        }
    }
    for (const ConfigField& f : b) {
        if (!f.key.empty() && partsA.count(f.part)) {
            both[{f.tableRank, f.keyRank, f.key}].b = &f;
        }
    }
    ConfigDiff diff;
    std::string table = "\n"; // none printed yet
    for (const auto& [rank, p] : both) {
        if (p.a && p.b && p.a->value == p.b->value) {
            continue;
        }
        const ConfigField& any = p.a ? *p.a : *p.b;
        // A heading is printed at the first difference in its table, so tables that agree leave no
        // trace. Top-level fields have an empty table and sort first, which is why they need no
        // heading.
        if (any.table != table) {
            table = any.table;
            if (!table.empty()) {
                diff.lines.push_back(table.front() == '[' ? table : "[" + table + "]");
            }
        }
        if (p.a) {
            diff.lines.push_back("-" + p.a->key + " = " + p.a->value);
        }
        if (p.b) {
            diff.lines.push_back("+" + p.b->key + " = " + p.b->value);
        }
        // A changed value takes two lines but counts as one difference.
        ++diff.differences;
    }
    // Parts one side lacks, [station] and [reserved] by their table.
    const auto oneSided = [&](const std::set<std::string>& mine, const std::set<std::string>& other,
                              const char* side) {
        std::vector<std::string> names;
        for (const std::string& part : mine) {
            // "station.epfd_type" becomes "station"; without a dot find gives npos and the whole
            // name stays. The search in names keeps several held keys from listing their table
            // twice.
            const std::string name = part.substr(0, part.find('.'));
            if (!other.count(part) && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        if (!names.empty()) {
            std::string list;
            for (const std::string& n : names) {
                list += (list.empty() ? "" : ", ") + n;
            }
            diff.oneSided.push_back(list + ": only the " + side + " gives " +
                                    (names.size() == 1 ? "it" : "them"));
        }
    };
    oneSided(partsA, partsB, "first");
    oneSided(partsB, partsA, "second");
    return diff;
}

} // namespace skerry::op
