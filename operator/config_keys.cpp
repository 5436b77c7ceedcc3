// SPDX-License-Identifier: MIT
// The keys of the configuration file, and the reference and schema made from them.
#include "operator/config_keys.h"
#include "operator/config_lint.h"
#include "operator/met_hydro_fields.h"
#include "operator/station_record.h"

#include "kernel/slot_clock.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace skerry::op {

namespace {

using Json = nlohmann::ordered_json;

// The two slot limits are inclusive, as ConfigKey.max is, and slots count from 0, hence the minus
// one.
constexpr int64_t IMAGE_TAIL_BYTES = EEPROM_BYTES - STATION_CONFIG_SIZE;
constexpr int64_t LAST_MINUTE_SLOT = SLOTS_PER_MINUTE - 1;
constexpr int64_t LAST_FRAME_SLOT = SLOTS_PER_FRAME - 1;

// The base of the other builders: Of calls it, and the wrappers below adjust its result. Both
// limits are inclusive. The last five arguments are all strings, in the order unit, default,
// field, example, meaning, so swapped ones still compile and show up only in the generated texts.
ConfigKey Int(std::string section, std::string name, int64_t min, int64_t max, std::string unit,
              std::string def, std::string field, std::string example, std::string meaning) {
    ConfigKey k{};
    k.section = std::move(section);
    k.name = std::move(name);
    k.type = KeyType::Integer;
    k.min = min;
    k.max = max;
    k.unit = std::move(unit);
    k.defaultText = std::move(def);
    k.field = std::move(field);
    k.example = std::move(example);
    k.meaning = std::move(meaning);
    return k;
}

// Goes through Int with limits of 0 and no unit, then replaces the type. A Text or Hex key
// therefore needs Sized around it, or RangeText and KeySchema would give it a length of 0.
ConfigKey Of(KeyType type, std::string section, std::string name, std::string def,
             std::string field, std::string example, std::string meaning) {
    ConfigKey k = Int(std::move(section), std::move(name), 0, 0, "", std::move(def),
                      std::move(field), std::move(example), std::move(meaning));
    k.type = type;
    return k;
}

// The flag puts the key in the schema's "required" list. A key that is needed only under a
// condition, such as message or slot, stays without it and says so in its default text.
ConfigKey Required(ConfigKey k) {
    k.required = true;
    return k;
}

// max has a second meaning here: characters for a Text key, bytes for a Hex key. KeySchema doubles
// the byte count to get digits.
ConfigKey Sized(ConfigKey k, int64_t max) {
    k.max = max;
    return k;
}

// The old spelling makes FindConfigKey accept both names, adds a deprecated property to the schema
// and a remark to the reference.
ConfigKey Renamed(ConfigKey k, std::string oldName) {
    k.oldName = std::move(oldName);
    return k;
}

// Derives a met/hydro key from its row in MET_HYDRO_FIELDS, so that range, step, example and text
// follow the field's width, sign, scale and offset and need no second table.
ConfigKey MetHydroKey(const MetHydroField& f) {
    ConfigKey k = Of(KeyType::Real, "met_hydro", f.fileName, "not sent", "",
                     "", // filled below
                     "");
    // Two's complement limits: 8 signed bits give -128..127, 8 unsigned bits 0..255. The shift is
    // done on an int64_t so that a width of 31 or 32 bits does not overflow an int.
    const int64_t min = f.isSigned ? -(int64_t{1} << (f.bits - 1)) : 0;
    const int64_t max = f.isSigned ? (int64_t{1} << (f.bits - 1)) - 1 : (int64_t{1} << f.bits) - 1;
    const double scale = f.tenths ? 0.1 : 1.0;
    k.hasRealRange = true;
    // The limits are scaled after they are found in stored units: -128..127 in tenths with offset
    // 0 becomes -12.8..12.7.
    k.realMin = static_cast<double>(min) * scale + f.offset;
    k.realMax = static_cast<double>(max) * scale + f.offset;
    k.step = scale;
    k.unit = f.unit;
    k.field = std::string("XDR ") + f.xdrKey + " (message 8, " + std::to_string(f.bits) + " bits)";
    char example[32];
    // A value a quarter of the way up the range, on the station's resolution.
    const int64_t quarter = min + (max - min) / 4;
    // The quarter is taken on the stored integer, so the example is a value the field can hold.
    // For 8 unsigned bits in tenths it is 255 / 4 = 63, printed as 6.3 with offset 0; for 8 signed
    // bits it is -128 + 63 = -65, printed as -6.5.
    std::snprintf(example, sizeof example, f.tenths ? "%.1f" : "%.0f",
                  static_cast<double>(quarter) * scale + f.offset);
    k.example = example;
    k.meaning = std::string("Sent in an XDR sentence with the key ") + f.xdrKey +
                "; the station puts it in its next message 8. Kept in " +
                (f.tenths ? "tenths" : "whole") + (f.unit[0] ? std::string(" ") + f.unit : "") +
                (f.isSigned ? ", signed" : "") + ".";
    return k;
}

// The order here is the order of the reference's headings and of the schema's tables. A name must
// equal the section its keys carry, because both generators match on it; the empty name stands for
// the top level. The kind decides the heading and where ConfigJsonSchema puts the section.
std::vector<ConfigSection> MakeSections() {
    return {
        {"", SectionKind::Top,
         "The station's identity. Each key that is given is sent; the station keeps its own "
         "value of every key left out."},
        {"dimensions", SectionKind::InlineTable,
         "Metres from the reference point of the position to each side, written "
         "`dimensions = { a = 10, b = 5, c = 2, d = 2 }`. All four go in one SSD sentence with "
         "the name, so a file that gives `name` gives `dimensions` too."},
        {"reference", SectionKind::Table,
         "The off-position monitor: the charted position and the radius around it. One "
         "sentence sets them together, so latitude, longitude and radius_m are all needed."},
        {"schedule", SectionKind::TableArray,
         "The transmission schedule of the hour: one `[[schedule]]` table for one or more "
         "minutes. When the file has any, minutes it does not list are emptied."},
        {"event", SectionKind::TableArray,
         "The eight event definitions, one `[[event]]` table each. When the file has any, "
         "definitions it does not list are emptied."},
        {"met_hydro", SectionKind::Table,
         "Observations for the met/hydro message (message 8), sent in XDR sentences. The "
         "station's record does not hold them: images leave them out, and a dump does not show "
         "them. A key left out is not sent: the station keeps the value it has (0 after a "
         "start)."},
        {"station", SectionKind::Table,
         "Fields the station keeps up to date itself (its position, flags and status bits). "
         "Written into images; over the line they are neither sent nor compared."},
        {"reserved", SectionKind::Table,
         "Bytes of the record that the station neither sets nor reads, kept as they are in "
         "images. Over the line they are neither sent nor compared."},
        {"image", SectionKind::Table,
         "The bytes of an EEPROM image past the record (images only)."},
    };
}

// The order of the rows matters beyond looks: the reference and the schema list keys in it, and
// the comparison of configurations ranks keys by their index here. An example must be valid JSON,
// because KeySchema parses it, so text examples carry their own quotes; the Inline key is exempt.
std::vector<ConfigKey> MakeKeys() {
    std::vector<ConfigKey> keys;
    const auto add = [&](ConfigKey k) { keys.push_back(std::move(k)); };
    // Top level.
    add(Int("", "mmsi", 0, 999999999, "", "not sent", "mmsi", "992351234",
            "The station's MMSI (992xxxxxx for an AtoN)."));
    add(Sized(Of(KeyType::Text, "", "name", "not sent", "name", "\"SKERRY DEMO\"",
                 "The AtoN's name: space, digits, upper-case letters and the signs of ASCII "
                 "0x20..0x5F except $ * ,. Needs `dimensions` (one sentence carries both)."),
              20));
    add(Sized(Of(KeyType::Text, "", "name_extension", "not sent", "nameExtension", "\"NORTH PIER\"",
                 "Continuation of the name in message 21, in the same characters as `name`."),
              14));
    // 31 is the largest value of the five bits that message 21 has for the type.
    add(Int("", "aton_type", 0, 31, "", "not sent", "atonType", "5",
            "Type of AtoN (message 21): 5 is a light without sectors, 1 a reference point."));
    // This key stands for the whole inline table, and its name must match the section
    // "dimensions", since the schema refers to that section by the key's name. The example is
    // TOML, not JSON, which KeySchema allows for this type.
    add(Of(KeyType::Inline, "", "dimensions", "not sent", "dimA, dimB, dimC, dimD",
           "{ a = 10, b = 5, c = 2, d = 2 }", "The four dimensions below, in one inline table."));
    // [dimensions]
    add(Required(Int("dimensions", "a", 0, 511, "m", "needed", "dimA", "10",
                     "To the bow (nine bits in message 21).")));
    // Nine bits hold at most 511 and six bits at most 63, which gives the limits of these four
    // keys.
    add(Required(Int("dimensions", "b", 0, 511, "m", "needed", "dimB", "5",
                     "To the stern (nine bits in message 21).")));
    add(Required(Int("dimensions", "c", 0, 63, "m", "needed", "dimC", "2",
                     "To port (six bits in message 21).")));
    add(Required(Int("dimensions", "d", 0, 63, "m", "needed", "dimD", "2",
                     "To starboard (six bits in message 21).")));
    // [reference]
    add(Required(Of(KeyType::Angle, "reference", "latitude", "needed",
                    "refLatHemisphere, refLatDegrees, refLatMinutes, refLatSeconds",
                    "\"25 50.7792 S\"",
                    "Degrees and decimal minutes (at most four decimals) or degrees, minutes and "
                    "seconds (at most three decimals), then N or S. A dump writes a table "
                    "`{ degrees, minutes, seconds, hemisphere }` for values no text can hold.")));
    add(Required(Of(KeyType::Angle, "reference", "longitude", "needed",
                    "refLonHemisphere, refLonDegrees, refLonMinutes, refLonSeconds",
                    "\"028 14.9818 E\"", "As latitude, with E or W.")));
    add(Required(Int("reference", "radius_m", 0, INT32_MAX, "m", "needed", "offPositionRadius",
                     "100",
                     "The off-position flag is set when the measured position is farther than "
                     "this from the reference position.")));
    // An integer key that takes a boolean as well. TypeText and KeySchema recognise it by the name
    // "override", so a new name has to be changed there too. Its example parses as a JSON boolean.
    add(Int("reference", "override", 0, 255, "", "false", "offPositionOverride", "false",
            "true (1) sets the off-position flag without measuring."));
    // [[schedule]]
    add(Required(Of(KeyType::Minutes, "schedule", "minute", "needed", "schedule[MINUTE]",
                    "\"even\"",
                    "The minutes of the hour this table gives: a number 0..59, a list of them, "
                    "\"even\", \"odd\" or \"all\". Each minute is given once in a file.")));
    // The limits are those of one byte; the narrower rule for a minute that transmits is told in
    // the text, since a key has just one minimum and one maximum.
    add(Int("schedule", "message", 0, 255, "", "needed unless channel is \"none\"",
            "schedule[MINUTE].messageId", "21",
            "21 sends the AtoN report, 8 the met/hydro message; no other is taken for a minute "
            "that transmits."));
    add(Required(Of(KeyType::Channel, "schedule", "channel", "needed", "schedule[MINUTE].channel",
                    "\"A\"",
                    "\"A\" or \"B\" (AIS channel), or \"none\": no transmission in these minutes, "
                    "and their wake slots are not used.")));
    // At 37.5 slots a second the example 1500 is 40 seconds into the minute. The counts in these
    // texts are put in from the constants, so they follow a change of the constants.
    add(Int("schedule", "slot", 0, LAST_MINUTE_SLOT, "slot", "needed unless channel is \"none\"",
            "schedule[MINUTE].slotOffset", "1500",
            "The slot within the minute in which the transmission starts (" +
                std::to_string(SLOTS_PER_MINUTE) + " slots a minute, 37.5 a second)."));
    add(Int("schedule", "wake_slot", 0, LAST_MINUTE_SLOT, "slot", "0 (the minute's first slot)",
            "schedule[MINUTE].epfdWakeSlot", "0",
            "The slot within the minute at which the position receiver is woken. The receiver "
            "needs " +
                std::to_string(WAKE_TO_RUN_SLOTS) +
                " slots (about three seconds) before the station runs, and the report is built " +
                std::to_string(PREPARE_SLOTS) +
                " slots before its slot, so the report's slot "
                "should be at least " +
                std::to_string(MIN_WAKE_TO_REPORT_SLOTS) +
                " slots later; `skerryctl lint` checks it."));
    // Names the same record field as wake_slot, counted from the start of the hour. With 2250
    // slots a minute the example 3300 is minute 1, slot 1050.
    add(Int("schedule", "wake_frame_slot", 0, LAST_FRAME_SLOT, "slot", "wake_slot",
            "schedule[MINUTE].epfdWakeSlot", "3300",
            "The wake slot as a slot of the hour (minute * " + std::to_string(SLOTS_PER_MINUTE) +
                " + slot), for a wake-up in another minute. Give wake_slot or wake_frame_slot, "
                "not both."));
    // The same pair again for the beacon receiver: two keys, one counted in the minute and one in
    // the hour, that name one record field.
    add(Int("schedule", "beacon_slot", 0, LAST_MINUTE_SLOT, "slot", "the wake slot",
            "schedule[MINUTE].beaconOnSlot", "0",
            "The slot within the minute at which the beacon receiver is switched on."));
    add(Int("schedule", "beacon_frame_slot", 0, LAST_FRAME_SLOT, "slot", "the wake slot",
            "schedule[MINUTE].beaconOnSlot", "3300",
            "The beacon slot as a slot of the hour. Give beacon_slot or beacon_frame_slot, not "
            "both."));
    // [[event]]
    add(Required(Int("event", "index", 0, 7, "", "needed", "events[INDEX]", "0",
                     "Which of the eight definitions this is; each is given once.")));
    add(Int("event", "status_bit", 0, 8, "", "0", "events[INDEX].statusBit", "1",
            "0 sets no bit; 1..8 set AtoN status bit 0..7 while the condition holds."));
    // 7 and 8 lie inside the range, and just the text can say that they are refused, because a
    // range has no holes.
    add(Int("event", "condition", 0, 9, "", "0", "events[INDEX].condition", "1",
            "0 none, 1 above, 2 below, 3 between, 4 outside (the thresholds), 5 input high, 6 "
            "input low, 9 interrogation of a device (send and expect). 7 and 8 are refused."));
    // Two values share the byte: channel 1 with baud code 3 is 3 * 16 + 1 = 49.
    add(Int("event", "input", 0, 255, "", "0", "events[INDEX].input", "1",
            "Low four bits the input channel 1..9, high four the baud code of an "
            "interrogation."));
    ConfigKey t1 = Of(KeyType::Real, "event", "threshold1", "0", "events[INDEX].threshold1", "3.3",
                      "First threshold (not with condition 9).");
    // Of has no argument for a unit, so it is set afterwards. No real range is set either, so the
    // reference says "finite" and the schema has no limits.
    t1.unit = "V";
    add(t1);
    ConfigKey t2 = Of(KeyType::Real, "event", "threshold2", "0", "events[INDEX].threshold2", "4.5",
                      "Second threshold, for between and outside (not with condition 9).");
    t2.unit = "V";
    add(t2);
    // send and threshold1 name the same record field, as expect and threshold2 do below. The
    // condition decides which reading applies: the bytes with condition 9, the number with the
    // others.
    add(Sized(Of(KeyType::Hex, "event", "send", "needed with condition 9",
                 "events[INDEX].threshold1", "\"0102030405\"",
                 "The five bytes sent to the interrogated device (condition 9 only)."),
              5));
    add(Sized(Of(KeyType::Hex, "event", "expect", "needed with condition 9",
                 "events[INDEX].threshold2", "\"0A0B0C0D0E\"",
                 "The five-byte reply that sets the status bit (condition 9 only)."),
              5));
    // [met_hydro]
    for (const MetHydroField& f : MET_HYDRO_FIELDS) {
        // The keys take the order of MET_HYDRO_FIELDS, which thereby sets their order in the
        // reference and in a comparison.
        add(MetHydroKey(f));
    }
    // [station]: spelt as the station spells its fields until the keys became snake_case.
    const auto held = [&](const char* name, const char* old, int64_t max, const char* example,
                          const char* meaning) {
        // The old spelling is also the name of the record's field, so old is passed twice: once as
        // what the key sets and once as its former name.
        add(Renamed(Int("station", name, 0, max, "", "kept", old, example, meaning), old));
    };
    held("epfd_type", "epfdType", 255, "1", "Type of position receiver in message 21 (1 GPS).");
    // Built without held, which starts its range at 0 and records an old spelling: a position can
    // be negative, and this name is the same in both spellings. A degree is 600000 units, so the
    // example -15467520 is -25.7792 degrees, which is south.
    ConfigKey lat = Int("station", "latitude", INT32_MIN, INT32_MAX, "1/10000 minute", "kept",
                        "latitude", "-15467520", "The position the station last reported.");
    add(lat);
    ConfigKey lon = Int("station", "longitude", INT32_MIN, INT32_MAX, "1/10000 minute", "kept",
                        "longitude", "16948908", "The position the station last reported.");
    add(lon);
    held("position_accuracy", "positionAccuracy", 255, "0", "Position accuracy flag.");
    held("time_stamp", "timeStamp", 255, "60", "UTC second of the report (60: not available).");
    held("raim_flag", "raimFlag", 255, "0", "RAIM flag.");
    held("virtual_flag", "virtualFlag", 255, "0", "Virtual AtoN flag.");
    held("assigned_mode", "assignedMode", 255, "0", "Assigned mode flag.");
    held("off_position", "offPosition", 255, "0", "The off-position flag the monitor set.");
    held("aton_status", "atonStatus", 255, "0", "The AtoN status bits the events set.");
    // The example unpacks to A 10, B 8, C 2, D 2: 10 * 2^21 + 8 * 2^12 + 2 * 2^6 + 2 = 21004418.
    // The maximum fits because held takes an int64_t.
    held("dimension_word", "dimensionWord", UINT32_MAX, "21004418",
         "The dimensions packed as message 21 carries them (A 9 bits, B 9, C 6, D 6).");
    // [reserved]
    const auto reserved = [&](const char* name, int64_t bytes) {
        // The byte count sets both the example, two zero digits a byte, and the length the schema
        // asks for: 4 bytes give 8 digits.
        add(Sized(Of(KeyType::Hex, "reserved", name, "kept", name,
                     "\"" + std::string(static_cast<std::size_t>(2 * bytes), '0') + "\"",
                     "Reserved bytes, as hexadecimal digits."),
                  bytes));
    };
    reserved("reserved0", 4);
    reserved("reserved25", 1);
    reserved("reserved27", 2);
    reserved("reserved59", 1);
    reserved("reserved75", 1);
    reserved("reserved1007", 1);
    // [image]
    add(Sized(Of(KeyType::Hex, "image", "tail", "kept", "EEPROM bytes 1008..2047",
                 "\"" + std::string(2 * IMAGE_TAIL_BYTES, '0') + "\"",
                 "The image's bytes after the record, as hexadecimal digits."),
              IMAGE_TAIL_BYTES));
    return keys;
}

// The words of the reference's Type column. They are for a reader and need not match the JSON
// types of KeySchema: Channel and Text both read "text" here.
std::string TypeText(const ConfigKey& k) {
    switch (k.type) {
    case KeyType::Integer:
        return k.min == 0 && k.max >= 1 && k.max <= 255 && k.name == "override"
                   ? "boolean or integer"
                   : "integer";
    case KeyType::Real:
        return "number";
    case KeyType::Text:
        return "text";
    case KeyType::Angle:
        return "angle text or table";
    case KeyType::Minutes:
        return "minute, list or word";
    case KeyType::Channel:
        return "text";
    case KeyType::Hex:
        return "hexadecimal text";
    case KeyType::Inline:
        return "inline table";
    }
    return "";
}

// The step picks the number of decimals: 0.1 prints 12.7, 1 prints 13 for a value of 13. The step
// itself goes through here too, to end the range text.
std::string RealText(double v, double step) {
    char text[32];
    std::snprintf(text, sizeof text, step < 1 ? "%.1f" : "%.0f", v);
    return text;
}

// Reads min and max by the key's type, as they count units, characters or bytes. A met/hydro key
// gives a text like "-12.8..12.7 in steps of 0.1".
std::string RangeText(const ConfigKey& k) {
    switch (k.type) {
    case KeyType::Integer:
        return std::to_string(k.min) + ".." + std::to_string(k.max);
    case KeyType::Real:
        if (!k.hasRealRange) {
            return "finite";
        }
        return RealText(k.realMin, k.step) + ".." + RealText(k.realMax, k.step) + " in steps of " +
               RealText(k.step, k.step);
    case KeyType::Text:
        return "at most " + std::to_string(k.max) + " characters";
    case KeyType::Angle:
        // The limits of an angle are not held in the ConfigKey; they are chosen by the key's name,
        // and any angle key not called "latitude" gets 180 degrees.
        return k.name == "latitude" ? "0..90 degrees" : "0..180 degrees";
    case KeyType::Minutes:
        return "0..59, \"even\", \"odd\", \"all\"";
    case KeyType::Channel:
        return "\"A\", \"B\", \"none\"";
    case KeyType::Hex:
        return std::to_string(k.max) + (k.max == 1 ? " byte" : " bytes");
    case KeyType::Inline:
        return "";
    }
    return "";
}

// A bare | would end the table cell in Markdown and shift the columns after it, so it gets a
// backslash. Other characters pass unchanged.
std::string Cell(std::string text) {
    std::string out;
    for (char c : text) {
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    }
    return out;
}

// An empty text stays empty, so that a key without a field does not leave two stray backticks in
// its cell.
std::string Code(const std::string& text) {
    return text.empty() ? "" : "`" + text + "`";
}

std::string SectionHeading(const ConfigSection& s) {
    switch (s.kind) {
    case SectionKind::Top:
        return "Top level";
    case SectionKind::Table:
        return "`[" + s.name + "]`";
    case SectionKind::TableArray:
        return "`[[" + s.name + "]]`";
    case SectionKind::InlineTable:
        return "`" + s.name + " = { ... }`";
    }
    return "";
}

// Builds the schema of one value; whether the key must be present is left to SectionSchema,
// because JSON Schema states that on the enclosing object.
Json KeySchema(const ConfigKey& k) {
    Json j;
    const std::string description =
        k.meaning + (k.unit.empty() ? "" : " Unit: " + k.unit + ".") + " Sets " + k.field + ".";
    switch (k.type) {
    case KeyType::Integer:
        if (k.name == "override") {
            j["type"] = Json::array({"boolean", "integer"});
        } else {
            j["type"] = "integer";
        }
        // JSON Schema applies minimum and maximum to numbers alone, so true and false still pass
        // for override.
        j["minimum"] = k.min;
        j["maximum"] = k.max;
        break;
    case KeyType::Real:
        j["type"] = "number";
        // Without a real range the limits are left out, since realMin and realMax were not set for
        // such a key.
        if (k.hasRealRange) {
            j["minimum"] = k.realMin;
            j["maximum"] = k.realMax;
        }
        break;
    case KeyType::Text:
        j["type"] = "string";
        j["maxLength"] = k.max;
        // Six-bit characters: 0x20..0x5F without $ * and the comma.
        j["pattern"] = "^[\\u0020-\\u0023\\u0025-\\u0029\\u002B\\u002D-\\u005F]*$";
        break;
    case KeyType::Angle: {
        const bool latitude = k.name == "latitude";
        // Two forms pass: "25 50.7792 S" with decimal minutes and "25 50 46.752 S" with seconds,
        // both the same angle as 0.7792 * 60 = 46.752. The part after the minutes is not optional,
        // so "25 50 S" does not match. The pattern checks the form and the number of digits, not
        // the size of the angle.
        Json text{{"type", "string"},
                  {"pattern",
                   latitude ? "^\\d{1,3} \\d{1,2}(\\.\\d{1,4}| \\d{1,2}(\\.\\d{1,3})?) [NnSs]$"
                            : "^\\d{1,3} \\d{1,2}(\\.\\d{1,4}| \\d{1,2}(\\.\\d{1,3})?) [EeWw]$"}};
        // The table form has plain numbers without limits, because it is there for record values
        // that the text form cannot express. All four members are needed.
        Json table{{"type", "object"},
                   {"properties",
                    {{"degrees", {{"type", "number"}}},
                     {"minutes", {{"type", "number"}}},
                     {"seconds", {{"type", "number"}}},
                     {"hemisphere", {{"type", "string"}, {"maxLength", 1}}}}},
                   {"required", Json::array({"degrees", "minutes", "seconds", "hemisphere"})},
                   {"additionalProperties", false}};
        // oneOf asks for exactly one match, which holds because a value cannot be both a string
        // and an object.
        j["oneOf"] = Json::array({text, table});
        break;
    }
    case KeyType::Minutes: {
        Json minute{{"type", "integer"}, {"minimum", 0}, {"maximum", 59}};
        // A number, a list of numbers or a word. The three differ in type, so no value matches two
        // of them as oneOf forbids; minItems refuses an empty list.
        j["oneOf"] = Json::array({minute,
                                  {{"type", "array"}, {"items", minute}, {"minItems", 1}},
                                  {{"enum", Json::array({"even", "odd", "all"})}}});
        break;
    }
    case KeyType::Channel:
        j["enum"] = Json::array({"A", "B", "none"});
        break;
    case KeyType::Hex:
        j["type"] = "string";
        // The count is exact, not a maximum: a key of 5 bytes needs 10 digits, in either case.
        j["pattern"] = "^[0-9A-Fa-f]{" + std::to_string(2 * k.max) + "}$";
        break;
    case KeyType::Inline:
        // Points at the definition that ConfigJsonSchema stores under the section's name, so key
        // and section must be called the same.
        j["$ref"] = "#/$defs/" + k.name;
        break;
    }
    j["description"] = description;
    // parse throws on an example that is not valid JSON, so one bad row in MakeKeys stops the
    // whole schema from being made. Inline is left out because its example is TOML.
    if (k.type != KeyType::Inline) {
        j["examples"] = Json::array({Json::parse(k.example)});
    }
    return j;
}

// Collects the keys of one section into an object schema. The caller adds the section's
// description and decides where the object goes.
Json SectionSchema(const std::string& section) {
    // Set to an empty object at once, because a default Json is null and a section without keys
    // would then yield null properties.
    Json properties = Json::object();
    Json required = Json::array();
    for (const ConfigKey& k : ConfigKeys()) {
        if (k.section != section) {
            continue;
        }
        properties[k.name] = KeySchema(k);
        if (k.required) {
            required.push_back(k.name);
        }
        // additionalProperties is false below, so the old spelling has to be listed or an editor
        // would refuse a file that still uses it. It is not added to the required list.
        if (!k.oldName.empty()) {
            Json old = KeySchema(k);
            old["deprecated"] = true;
            old["description"] = "Old spelling of " + k.name + ", read for one release.";
            properties[k.oldName] = old;
        }
    }
    Json j{{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
    // An empty list is left out and not written as "required": [].
    if (!required.empty()) {
        j["required"] = required;
    }
    return j;
}

} // namespace

const std::vector<ConfigSection>& ConfigSections() {
    static const std::vector<ConfigSection> sections = MakeSections();
    return sections;
}

// Built on the first call and kept to the end of the program, so pointers and references into it
// stay valid. FindConfigKey hands such pointers out, and the comparison takes their distance from
// the first element as a rank.
const std::vector<ConfigKey>& ConfigKeys() {
    static const std::vector<ConfigKey> keys = MakeKeys();
    return keys;
}

// A linear search that takes the current or the old spelling and returns the same entry for both:
// "epfdType" in "station" finds epfd_type. The result is null for an unknown key, which the caller
// has to test.
const ConfigKey* FindConfigKey(std::string_view section, std::string_view name) {
    for (const ConfigKey& k : ConfigKeys()) {
        // The test for an empty old name is needed because most rows have none, and an empty name
        // would otherwise match the first of them.
        if (k.section == section && (k.name == name || (!k.oldName.empty() && k.oldName == name))) {
            return &k;
        }
    }
    return nullptr;
}

// For names that are expected to be in the table: a missing one is reported as a logic error by
// exception, so the reference returned needs no test.
const ConfigKey& ConfigKeyOf(std::string_view section, std::string_view name) {
    const ConfigKey* k = FindConfigKey(section, name);
    if (k == nullptr) {
        throw std::logic_error("no configuration key " + std::string(section) + "." +
                               std::string(name));
    }
    return *k;
}

std::string ConfigReferenceMarkdown() {
    std::string out =
        "# The operator's configuration file, key by key\n"
        "\n"
        "<!-- Generated by `skerryctl schema --markdown`; edit operator/config_keys.cpp, not "
        "this file. -->\n"
        "\n"
        "`skerryctl apply`, `lint`, `diff` and `image encode` read this file (TOML), and "
        "`skerryctl dump --format toml` and `image decode` write it. "
        "`skerryctl schema` prints the same keys as a JSON Schema for an editor. "
        "Keys are spelt in snake_case; the old camelCase spellings of `[station]` are still "
        "read, with a notice, for this release.\n"
        "\n"
        "Columns: **Type** and **Range** of the value, its **Unit**, what it means when left "
        "out (**Default**: \"not sent\" keeps the station's own value, \"needed\" is refused "
        "when missing, \"kept\" leaves an image's byte as it is), the station's record "
        "field it **Sets**, and an **Example**.\n";
    // Goes through the whole key list once for each section. That keeps the keys in table order
    // under their heading, and a key whose section has no entry in ConfigSections() would not
    // appear.
    for (const ConfigSection& s : ConfigSections()) {
        out += "\n## " + SectionHeading(s) + "\n\n" + s.meaning + "\n\n";
        out += "| Key | Type | Range | Unit | Default | Sets | Example | Meaning |\n";
        out += "|---|---|---|---|---|---|---|---|\n";
        for (const ConfigKey& k : ConfigKeys()) {
            if (k.section != s.name) {
                continue;
            }
            // Code comes before Cell, so that a | inside backticks is escaped as well. An example
            // longer than 40 characters is cut to its first 12 and "...", which keeps the long run
            // of digits of the image's tail out of the table.
            out += "| " + Code(k.name) + " | " + TypeText(k) + " | " + Cell(RangeText(k)) + " | " +
                   Cell(k.unit) + " | " + Cell(k.defaultText) + " | " + Cell(Code(k.field)) +
                   " | " +
                   Cell(Code(k.example.size() > 40 ? k.example.substr(0, 12) + "..." : k.example)) +
                   " | " + Cell(k.meaning) +
                   (k.oldName.empty() ? "" : " Old spelling: " + Code(k.oldName) + ".") + " |\n";
        }
    }
    // The slot counts come from the constants and follow them, but the rules around them are plain
    // text: a change to what lint checks has to be written here by hand.
    out += "\n## What `skerryctl lint` checks\n\n"
           "The station takes every file the tables above allow, but some it does not run as "
           "they mean. `skerryctl lint FILE` (and `apply`, before it sends anything) warns "
           "about them with the file, the line and the reason; `apply --strict` sends nothing "
           "then. Errors (a value the tables refuse, a minute given twice) always stop "
           "`apply`.\n\n"
           "- A report slot fewer than " +
           std::to_string(MIN_WAKE_TO_REPORT_SLOTS) +
           " slots after the wake slot that wakes the receiver for it: the receiver needs " +
           std::to_string(WAKE_TO_RUN_SLOTS) +
           " slots before the station runs, and the burst is built " +
           std::to_string(PREPARE_SLOTS) +
           " slots before its slot. Sooner than that the report is lost (and with every "
           "minute alike, every other report), or an earlier burst goes out in its place.\n"
           "- No wake slot between the end of the burst before and a report: the receiver is "
           "switched off when a burst ends, and a wake slot while a burst is on the air does "
           "nothing.\n"
           "- A slot of 0 or 1: the burst would be built in the minute before, which never "
           "happens, so the station sends the last burst it built.\n"
           "- Two bursts closer than " +
           std::to_string(BURST_SLOTS) +
           " slots (a minute's last slot and the next minute's first).\n"
           "- Message 8 in a file without `[met_hydro]`: the station sends what it holds, 0 "
           "for every observation after a start.\n"
           "- A radius beyond the farthest point of the earth from the reference (the flag is "
           "never set), or smaller than the step of the receiver's positions (always set).\n";
    // A fixed copy of the example, not read from the file it names, so a change to one has to be
    // carried over to the other. The schedule sends message 21 on channel A in slot 1500 of the
    // even minutes, with the receiver woken at slot 0.
    out += "\n## Example\n\n"
           "The demonstration station (examples/demo-station.toml):\n\n"
           "```toml\n"
           "mmsi = 992351234\n"
           "name = \"SKERRY DEMO\"\n"
           "name_extension = \"NORTH PIER\"\n"
           "aton_type = 5\n"
           "dimensions = { a = 10, b = 5, c = 2, d = 2 }\n"
           "\n"
           "[reference]\n"
           "latitude = \"25 50.7792 S\"\n"
           "longitude = \"028 14.9818 E\"\n"
           "radius_m = 100\n"
           "\n"
           "[[schedule]]\n"
           "minute = \"even\"\n"
           "message = 21\n"
           "channel = \"A\"\n"
           "slot = 1500\n"
           "wake_slot = 0\n"
           "```\n";
    return out;
}

// Assembles one schema from the sections: the top level becomes the root object, and the other
// sections are hung into it by kind. Insertion order is kept by ordered_json, so the output
// follows the tables.
Json ConfigJsonSchema() {
    Json schema;
    schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    schema["$id"] = "https://skerrylamp-sim.invalid/skerryctl-configuration.schema.json";
    schema["title"] = "skerryctl configuration file";
    schema["description"] = "The operator's configuration file of a Skerrylamp-S station (TOML).";
    Json top = SectionSchema("");
    Json defs = Json::object();
    for (const ConfigSection& s : ConfigSections()) {
        // The top level was already built as top, before the loop.
        if (s.kind == SectionKind::Top) {
            continue;
        }
        Json section = SectionSchema(s.name);
        section["description"] = s.meaning;
        // The top level already has a "dimensions" property, made from the key of that name, which
        // refers to $defs; the section itself therefore goes there and not into the properties.
        if (s.kind == SectionKind::InlineTable) {
            defs[s.name] = section;
        } else if (s.kind == SectionKind::TableArray) {
            // [[schedule]] and [[event]] read as arrays of tables, so the section's schema
            // describes one item.
            top["properties"][s.name] = {{"type", "array"}, {"items", section}};
        } else {
            top["properties"][s.name] = section;
        }
    }
    // Copies the root's type, properties and the rest behind the title. top has no description of
    // its own, so the one set above is not overwritten.
    for (auto& [k, v] : top.items()) {
        schema[k] = v;
    }
    schema["$defs"] = defs;
    return schema;
}

} // namespace skerry::op
