// SPDX-License-Identifier: MIT
// The key table against the parser, the dump, the reference document and the
// JSON Schema: every key the parser takes is in all of them, and no other.
#include "operator/config_file.h"
#include "operator/config_keys.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace skerry::op {
namespace {

using Json = nlohmann::ordered_json;

// A complete, valid table for each section, into which a key is set; its
// values differ from the table's examples, so that setting one shows.
std::string BaseOf(const ConfigKey& k) {
    // The parser can ask for dimensions beside a name, so the base for the top level has them
    // already.
    if (k.section.empty()) {
        return "dimensions = { a = 1, b = 1, c = 1, d = 1 }\n";
    }
    // The inline table has to be complete, since a missing letter is refused; all four are given
    // and WithKey replaces one.
    if (k.section == "dimensions") {
        return "dimensions = { a = 1, b = 1, c = 1, d = 1 }\n";
    }
    if (k.section == "reference") {
        return "[reference]\nlatitude = \"10 00.0000 N\"\nlongitude = \"010 00.0000 W\"\n"
               "radius_m = 50\noverride = true\n";
    }
    if (k.section == "schedule") {
        // A transmitting entry, so that every key of the table means something.
        return "[[schedule]]\nminute = 5\nmessage = 8\nchannel = \"B\"\nslot = 1000\n";
    }
    if (k.section == "event") {
        // The byte keys belong to an interrogation, condition 9, and need each other. The
        // remaining event keys get condition 2, which needs no bytes, so that they can be tested
        // alone.
        return k.name == "send" || k.name == "expect"
                   ? "[[event]]\nindex = 3\ncondition = 9\nsend = \"1112131415\"\n"
                     "expect = \"1112131415\"\n"
                   : "[[event]]\nindex = 3\ncondition = 2\n";
    }
    if (k.section == "met_hydro") {
        // The station's key APT also sets AP and PT, so the file gives them with it.
        return "[met_hydro]\nair_pressure = 1000\nprecipitation_type = 6\n";
    }
    // The remaining sections need no other key beside the one under test, so an empty table is a
    // valid base.
    return "[" + k.section + "]\n";
}

// The base with `key = value` set (replacing a value the base has).
std::string WithKey(const ConfigKey& k, const std::string& name, const std::string& value) {
    // Works on the parsed document instead of the text, so that a key already in the base is
    // replaced and not given twice, which TOML refuses.
    toml::table doc = toml::parse(BaseOf(k));
    // The value is TOML source, such as a quoted string or a number. Parsing it behind a dummy key
    // gives a node of the right type.
    const toml::table parsed = toml::parse("v = " + value);
    toml::table* table = &doc;
    // Sections that are lists of tables take the key in their first entry. BaseOf supplies exactly
    // one, so neither the array nor its entry is null here.
    if (k.section == "schedule" || k.section == "event") {
        table = doc[k.section].as_array()->get(0)->as_table();
    } else if (!k.section.empty()) {
        table = doc[k.section].as_table();
    }
    table->insert_or_assign(name, *parsed.get("v"));
    // The document is written out anew, so lines and columns in later problems refer to this
    // output and not to the text in BaseOf. The tests that use it therefore compare messages, not
    // positions.
    std::ostringstream out;
    out << doc;
    return out.str();
}

std::string Joined(const std::vector<ConfigProblem>& problems) {
    std::string out;
    for (const auto& p : problems) {
        out += p.Text() + "\n";
    }
    return out;
}

// Everything a parsed file sets, to see whether a key changed it.
std::string Outcome(const ConfigLoad& load) {
    // A word that no accepted file yields, so a refused text differs from each accepted one.
    if (!load.file) {
        return "refused";
    }
    const ConfigFile& f = *load.file;
    std::ostringstream out;
    for (std::size_t i = 0; i < STATION_CONFIG_SIZE; ++i) {
        // The conversion to int prints the byte as a number; streamed as it is, it would come out
        // as a character.
        out << int{f.config.Bytes()[i]} << ",";
    }
    // The flags show a key that was given with a value equal to the record's default, which the
    // bytes alone would not reveal.
    out << f.hasMmsi << f.hasName << f.hasDimensions << f.hasNameExtension << f.hasAtonType
        << f.hasReference << f.hasSchedule << f.hasEvents << "|";
    // Observations and held keys live outside the record's bytes, so they are added separately.
    for (const auto& [field, value] : f.metHydro) {
        out << field << "=" << value << ",";
    }
    for (const std::string& key : f.heldKeys) {
        out << key << ",";
    }
    // Of the image tail only the size is taken; an absent tail and an empty one both give 0.
    out << (f.imageTail ? f.imageTail->size() : 0);
    return out.str();
}

// For each key, parses the section's base once with the key's example and once without, and
// compares the two outcomes. A key that is accepted but ignored leaves them equal and fails. An
// example added to the table must therefore differ from the value in BaseOf, or the key must be
// listed as a default.
TEST(ConfigKeysTest, TheParserTakesEveryKeyOfTheTableWithItsExampleAndItSetsSomething) {
    // Keys whose example is what the key's absence means already.
    const std::set<std::string> exampleIsDefault = {"schedule.wake_slot", "schedule.beacon_slot"};
    for (const ConfigKey& k : ConfigKeys()) {
        SCOPED_TRACE(k.Path());
        const std::string text = WithKey(k, k.name, k.example);
        const ConfigLoad load = ParseConfig(text, "t.toml", Target::Image);
        EXPECT_TRUE(load.problems.empty()) << Joined(load.problems) << text;
        EXPECT_TRUE(load.notices.empty()) << Joined(load.notices);
        // The base has to be accepted by itself, otherwise its outcome is "refused" and the
        // comparison below would succeed for any accepted key.
        const ConfigLoad base = ParseConfig(BaseOf(k), "t.toml", Target::Image);
        ASSERT_TRUE(base.problems.empty()) << Joined(base.problems);
        if (exampleIsDefault.count(k.Path()) == 0) {
            EXPECT_TRUE(Outcome(load) != Outcome(base))
                << "the parser takes the key but sets nothing";
        }
        // The old spelling must still work, with one notice that names both spellings and with the
        // same record as the current one.
        if (!k.oldName.empty()) {
            const ConfigLoad old =
                ParseConfig(WithKey(k, k.oldName, k.example), "t.toml", Target::Image);
            EXPECT_TRUE(old.problems.empty()) << Joined(old.problems);
            ASSERT_EQ(old.notices.size(), 1U);
            EXPECT_NE(old.notices[0].message.find("'" + k.section + "." + k.oldName +
                                                  "' is the old spelling of '" + k.Path() + "'"),
                      std::string::npos)
                << old.notices[0].message;
            // Both files are dereferenced next, so the test ends here if either text was refused.
            ASSERT_TRUE(old.file && load.file);
            EXPECT_EQ(std::memcmp(old.file->config.Bytes(), load.file->config.Bytes(),
                                  STATION_CONFIG_SIZE),
                      0)
                << "the old spelling sets the same field";
        }
    }
}

TEST(ConfigKeysTest, AKeyOutsideTheTableIsRefusedInEverySection) {
    for (const ConfigSection& s : ConfigSections()) {
        SCOPED_TRACE(s.name);
        // Any key of the section will do: it only tells WithKey which base to build and which
        // table to put the unknown key in.
        const ConfigKey* any = nullptr;
        for (const ConfigKey& k : ConfigKeys()) {
            if (k.section == s.name) {
                any = &k;
                break;
            }
        }
        ASSERT_NE(any, nullptr) << "a section without keys";
        const ConfigLoad load =
            ParseConfig(WithKey(*any, "no_such_key", "1"), "t.toml", Target::Image);
        // The base is valid, so the unknown key must be the one and only problem.
        ASSERT_EQ(load.problems.size(), 1U) << Joined(load.problems);
        // A key at the top level is named alone; in a section the name and a dot come before it,
        // as in 'schedule.no_such_key'.
        EXPECT_NE(load.problems[0].message.find(
                      "unknown key '" + (s.name.empty() ? "" : s.name + ".") + "no_such_key'"),
                  std::string::npos)
            << load.problems[0].message;
    }
}

TEST(ConfigKeysTest, IntegerRangesOfTheTableAreTheParsersRanges) {
    for (const ConfigKey& k : ConfigKeys()) {
        if (k.type != KeyType::Integer) {
            continue;
        }
        SCOPED_TRACE(k.Path());
        // The nearest values on either side of the range. For the slot range 0..2249 they would be
        // -1 and 2250.
        for (int64_t outside : {k.min - 1, k.max + 1}) {
            // Leaves out neighbours further than one step beyond the 32-bit types. The int64_t
            // operand makes the sum 64 bits wide, so UINT32_MAX + 1 is 4294967296 and does not
            // wrap to 0.
            if (outside < INT32_MIN - int64_t{1} || outside > UINT32_MAX + int64_t{1}) {
                continue;
            }
            const ConfigLoad load =
                ParseConfig(WithKey(k, k.name, std::to_string(outside)), "t.toml", Target::Image);
            ASSERT_FALSE(load.problems.empty()) << outside << " was taken";
            // The message must quote both ends of the range, so a table and a parser that disagree
            // on either end fail even if both refuse the value.
            EXPECT_NE(load.problems[0].message.find(k.Path() + ": " + std::to_string(outside) +
                                                    " is outside the allowed range " +
                                                    std::to_string(k.min) + ".." +
                                                    std::to_string(k.max)),
                      std::string::npos)
                << load.problems[0].message;
        }
        // The ends themselves, but for those a second rule of the section refuses:
        // an interrogation (condition 9) needs its bytes, the input's low four
        // bits are a channel 0..9, and a transmitting entry sends 21 or 8.
        const std::set<std::pair<std::string, int64_t>> refusedEnds = {{"event.condition", 9},
                                                                       {"event.input", 255},
                                                                       {"schedule.message", 0},
                                                                       {"schedule.message", 255}};
        // Together with the values just outside, accepting the ends pins the range exactly: a
        // parser stricter than the table fails here.
        for (int64_t end : {k.min, k.max}) {
            if (refusedEnds.count({k.Path(), end}) != 0) {
                continue;
            }
            const ConfigLoad load =
                ParseConfig(WithKey(k, k.name, std::to_string(end)), "t.toml", Target::Image);
            EXPECT_TRUE(load.problems.empty()) << end << ": " << Joined(load.problems);
        }
    }
}

// A record with every part set, as a dump of a busy station shows it.
StationConfig FullRecord() {
    // Zeroes the whole record first. The copies below bring no terminating zero, so the names rely
    // on these zeros, and parts not set stay empty.
    StationConfig c{};
    c.mmsi = 992351234;
    std::memcpy(c.name.data(), "SKERRY", 6);
    std::memcpy(c.nameExtension.data(), "PIER", 4);
    c.atonType = 5;
    c.dimA = 10;
    c.offPositionRadius = 100;
    c.refLatHemisphere = 'S';
    c.refLatDegrees = 25;
    c.refLonHemisphere = 'X'; // no text holds it: the table form
    c.refLonDegrees = 28;
    c.schedule[0] = ScheduleEntry{21, 1, 1500, 0, 0};
    // Minute 1 covers slots 2250 to 4499, so 100 lies before it and 5000 after it. Neither can be
    // written as a slot within the minute, which brings out the keys for slots in the frame.
    c.schedule[1] = ScheduleEntry{8, 2, 1500, 100, 5000}; // frame slots outside the minute
    // Condition 9 makes the dump write the byte keys of an event and condition 1 the thresholds,
    // so the two events cover both forms.
    c.events[0].condition = 9;
    c.events[1].condition = 1;
    c.reserved0[0] = 1;
    return c;
}

// Flattens a description into paths such as "schedule.slot". Sections are entered from the top
// level only; inside one, a nested object is recorded by its key and not opened, so an angle in
// table form gives just "reference.latitude".
void CollectKeys(const Json& j, const std::string& section, std::set<std::string>& out) {
    for (auto& [key, value] : j.items()) {
        // Keys ending in "_text" are passed over and so are not looked up in the table. The length
        // test comes first so that size() - 5 cannot wrap below zero.
        if (key.size() > 5 && key.compare(key.size() - 5, 5, "_text") == 0) {
            continue;
        }
        // Dimensions is an object too, but it is a key of the top level as well as a section, so
        // it is kept out here and handled below.
        const bool sectionKey =
            section.empty() && (value.is_object() || value.is_array()) && key != "dimensions";
        if (sectionKey && value.is_array()) {
            // The entries of a list add to the same set, so a key is recorded if at least one
            // entry has it.
            for (const Json& item : value) {
                CollectKeys(item, key, out);
            }
        } else if (sectionKey) {
            CollectKeys(value, key, out);
        } else {
            out.insert(section.empty() ? key : section + "." + key);
            // Recorded twice over: "dimensions" itself and then its letters, as "dimensions.a",
            // because the table lists both.
            if (key == "dimensions") {
                CollectKeys(value, "dimensions", out);
            }
        }
    }
}

TEST(ConfigKeysTest, TheDumpWritesOnlyKeysOfTheTableInTheirCurrentSpelling) {
    EepromImage image{};
    // A byte beyond the record, so that the description also has to write the key for the rest of
    // the image.
    image[2000] = 1;
    const StationConfig c = FullRecord();
    std::set<std::string> written;
    CollectKeys(DescribeConfig(c, RecordSource::Image, &image), "", written);
    for (const std::string& path : written) {
        // Splits the path at its first dot; a path without one is a key of the top level, whose
        // section name is empty.
        const auto dot = path.find('.');
        const std::string section = dot == std::string::npos ? "" : path.substr(0, dot);
        const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
        if (section == "reference" && name.find('.') != std::string::npos) {
            continue; // the parts of an angle's table form
        }
        const ConfigKey* k = FindConfigKey(section, name);
        ASSERT_NE(k, nullptr) << path << " is written but not in the table";
        // The lookup also finds a key by its old spelling, so finding it is not enough and the
        // current name is compared as well.
        EXPECT_EQ(k->name, name) << path << " is written in its old spelling";
    }
    // Make sure that the record really brought these keys out; without them the loop above would
    // pass over a dump that wrote too little.
    EXPECT_GE(written.count("station.epfd_type"), 1U);
    EXPECT_GE(written.count("schedule.wake_frame_slot"), 1U);
}

TEST(ConfigKeysTest, TheCommittedReferenceIsTheGeneratedOneAndNamesEveryKey) {
    // Opened in binary so that line endings are not translated, since the contents are compared
    // byte for byte below.
    std::ifstream in(std::string(SKERRY_SOURCE_DIR) + "/docs/configuration.md", std::ios::binary);
    ASSERT_TRUE(in) << "docs/configuration.md is missing";
    // The braces make this a variable; with round brackets the line could be read as the
    // declaration of a function.
    const std::string committed{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    const std::string generated = ConfigReferenceMarkdown();
    EXPECT_EQ(committed, generated)
        << "docs/configuration.md is out of date: cmake --build --preset debug --target "
           "configuration-doc";
    // Each key in a row of its section's table, each old spelling named.
    for (const ConfigSection& s : ConfigSections()) {
        // The heading repeats the TOML notation of the section, for instance `[[schedule]]` for a
        // list of tables, and must match the generator's wording exactly.
        const std::string heading = s.kind == SectionKind::Top     ? "Top level"
                                    : s.kind == SectionKind::Table ? "`[" + s.name + "]`"
                                    : s.kind == SectionKind::TableArray
                                        ? "`[[" + s.name + "]]`"
                                        : "`" + s.name + " = { ... }`";
        // The newlines on both sides make this match a whole heading line, not a mention in the
        // text or a longer heading.
        const auto at = generated.find("\n## " + heading + "\n");
        ASSERT_NE(at, std::string::npos) << s.name;
        const auto next = generated.find("\n## ", at + 1);
        // For the last section next is npos, and substr then cuts the length down to the end of
        // the text.
        const std::string part = generated.substr(at, next - at);
        for (const ConfigKey& k : ConfigKeys()) {
            if (k.section != s.name) {
                continue;
            }
            // The search starts at a line's beginning, so the key has to stand in the first column
            // of a row; a mention in another key's description does not count.
            EXPECT_NE(part.find("\n| `" + k.name + "` |"), std::string::npos) << k.Path();
            if (!k.oldName.empty()) {
                EXPECT_NE(part.find("Old spelling: `" + k.oldName + "`"), std::string::npos)
                    << k.Path();
            }
        }
    }
}

// Finds the part of the schema that describes one section. It returns a reference into the schema
// passed in, so the caller must keep that alive. The const operator[] does not create missing
// entries, so the section has to exist.
const Json& SectionSchema(const Json& schema, const ConfigSection& s) {
    switch (s.kind) {
    case SectionKind::Top:
        return schema;
    case SectionKind::Table:
        return schema["properties"][s.name];
    case SectionKind::TableArray:
        // The property of a list describes the array; the keys are those of its items.
        return schema["properties"][s.name]["items"];
    case SectionKind::InlineTable:
        // The inline table is described once under $defs, not in place under the top-level
        // properties.
        return schema["$defs"][s.name];
    }
    return schema;
}

TEST(ConfigKeysTest, TheSchemaHasExactlyTheKeysOfTheTable) {
    const Json schema = ConfigJsonSchema();
    for (const ConfigSection& s : ConfigSections()) {
        SCOPED_TRACE(s.name);
        const Json& section = SectionSchema(schema, s);
        // Closes the section, so that a validator refuses unknown keys just as the parser does.
        EXPECT_EQ(section["additionalProperties"], false);
        std::set<std::string> inSchema, inTable;
        for (auto& [key, value] : section["properties"].items()) {
            // The top level's properties include the sections themselves. A name there without a
            // top-level entry in the key table is taken for a section and left out of the
            // comparison; dimensions counts as a key.
            const bool isSection = s.kind == SectionKind::Top && key != "dimensions" &&
                                   FindConfigKey("", key) == nullptr;
            if (!isSection) {
                inSchema.insert(key);
            }
        }
        for (const ConfigKey& k : ConfigKeys()) {
            if (k.section == s.name) {
                inTable.insert(k.name);
                // An old spelling is a property too, marked as deprecated, so it belongs in the
                // expected set beside the current name.
                if (!k.oldName.empty()) {
                    inTable.insert(k.oldName);
                    EXPECT_EQ(section["properties"][k.oldName]["deprecated"], true);
                }
                if (k.required) {
                    const Json& required = section["required"];
                    EXPECT_NE(std::find(required.begin(), required.end(), k.name), required.end())
                        << k.name;
                }
            }
        }
        // Equality of the sets catches both directions: a key the schema lacks and a key that only
        // the schema has.
        EXPECT_EQ(inSchema, inTable);
    }
    // Each table or list of tables of the file is a property of the top.
    for (const ConfigSection& s : ConfigSections()) {
        // The top level has no name of its own, and the inline table was already compared through
        // its key, so both are left out.
        if (s.kind == SectionKind::Table || s.kind == SectionKind::TableArray) {
            EXPECT_TRUE(schema["properties"].contains(s.name)) << s.name;
        }
    }
}

TEST(ConfigKeysTest, OneRepeatedTableOfMinutesGivesOneProblem) {
    const ConfigLoad load = ParseConfig("[[schedule]]\nminute = \"all\"\nchannel = \"none\"\n"
                                        "[[schedule]]\nminute = \"even\"\nchannel = \"none\"\n",
                                        "t.toml", Target::Line);
    ASSERT_EQ(load.problems.size(), 1U) << Joined(load.problems);
    EXPECT_NE(load.problems[0].Text().find("t.toml:5:10: schedule.minute: minutes 0, 2, 4"),
              std::string::npos)
        << load.problems[0].Text();
    EXPECT_NE(load.problems[0].message.find("58 are already given on line 2"), std::string::npos)
        << load.problems[0].message;
}

} // namespace
} // namespace skerry::op
