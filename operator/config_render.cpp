// SPDX-License-Identifier: MIT
// The record described in the configuration file's own layout.
#include "operator/ais_report.h"
#include "operator/config_file.h"
#include "operator/nmea.h"

#include "kernel/slot_clock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace skerry::op {

namespace {

using Json = nlohmann::ordered_json;

bool AllZero(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

Json WholeOrReal(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 2147483648.0) {
        return static_cast<int64_t>(v);
    }
    return v;
}

const char* ChannelName(uint8_t channel) {
    switch (channel) {
    case 0:
        return "none";
    case 1:
        return "A";
    case 2:
        return "B";
    default:
        return nullptr;
    }
}

// Slot fields are written relative to the entry's own minute when they fall
// inside it, as a frame slot otherwise.
void PutSlot(Json& j, const char* relativeKey, const char* frameKey, int32_t frameSlot,
             std::size_t minute) {
    const int64_t relative = int64_t{frameSlot} - int64_t{SLOTS_PER_MINUTE} * int64_t(minute);
    if (relative >= 0 && relative < SLOTS_PER_MINUTE) {
        j[relativeKey] = relative;
    } else {
        j[frameKey] = frameSlot;
    }
}

Json MinuteSpec(const std::vector<std::size_t>& minutes) {
    if (minutes.size() == 1) {
        return minutes.front();
    }
    if (minutes.size() == 60) {
        return "all";
    }
    if (minutes.size() == 30) {
        bool even = true, odd = true;
        for (std::size_t m : minutes) {
            even = even && m % 2 == 0;
            odd = odd && m % 2 == 1;
        }
        if (even) {
            return "even";
        }
        if (odd) {
            return "odd";
        }
    }
    Json list = Json::array();
    for (std::size_t m : minutes) {
        list.push_back(m);
    }
    return list;
}

// Groups the minutes whose entries read the same once made relative to their minute.
Json DescribeSchedule(const StationConfig& c) {
    Json schedule = Json::array();
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    std::vector<Json> shapes;
    for (std::size_t m = 0; m < c.schedule.size(); ++m) {
        if (IsEmptyRecord(c.schedule[m])) {
            continue;
        }
        Json shape = DescribeScheduleEntry(c.schedule[m], m);
        shape.erase("minute");
        const std::string key = shape.dump();
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == key; });
        if (found == groups.end()) {
            groups.push_back({key, {m}});
            shapes.push_back(shape);
        } else {
            found->second.push_back(m);
        }
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Json entry;
        entry["minute"] = MinuteSpec(groups[g].second);
        for (auto& [k, v] : shapes[g].items()) {
            entry[k] = v;
        }
        schedule.push_back(entry);
    }
    return schedule;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// TOML writing -------------------------------------------------------------

std::string TomlString(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string TomlFloat(double v) {
    if (std::isnan(v)) {
        return "nan";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

bool IsTextKey(const std::string& key) {
    return key.size() > 5 && key.compare(key.size() - 5, 5, "_text") == 0;
}

std::string TomlValue(const Json& v) {
    switch (v.type()) {
    case Json::value_t::string:
        return TomlString(v.get<std::string>());
    case Json::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
        return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float:
        return TomlFloat(v.get<double>());
    case Json::value_t::array: {
        std::string out = "[";
        for (std::size_t i = 0; i < v.size(); ++i) {
            out += (i ? ", " : "") + TomlValue(v[i]);
        }
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{ ";
        bool first = true;
        for (auto& [k, item] : v.items()) {
            if (IsTextKey(k)) {
                continue;
            }
            out += (first ? "" : ", ") + k + " = " + TomlValue(item);
            first = false;
        }
        return out + " }";
    }
    default:
        return "\"\"";
    }
}

void TomlKeys(std::string& out, const Json& table) {
    for (auto& [k, v] : table.items()) {
        if (IsTextKey(k)) {
            continue;
        }
        out += k + " = " + TomlValue(v);
        const auto text = table.find(k + "_text");
        if (text != table.end() && text->is_string()) {
            out += "  # " + text->get<std::string>();
        }
        out += "\n";
    }
}

bool IsSection(const std::string& key, const Json& v) {
    return v.is_object() && key != "dimensions";
}

bool IsTableArray(const Json& v) {
    return v.is_array() && !v.empty() && v.front().is_object();
}

} // namespace

std::string TomlValueText(const Json& value) {
    return TomlValue(value);
}

std::string NameText(const char* bytes, std::size_t count) {
    std::size_t n = 0;
    while (n < count && bytes[n] != 0) {
        ++n;
    }
    return Latin1ToUtf8(std::string_view(bytes, n));
}

std::optional<SentAngle> SendableAngle(double degrees, double minutes, double seconds) {
    if (!(degrees >= 0 && degrees <= 180 && degrees == std::floor(degrees)) ||
        !(minutes >= 0 && minutes < 60 && minutes == std::floor(minutes)) ||
        !(seconds >= 0 && seconds < 60)) {
        return std::nullopt;
    }
    int32_t whole = static_cast<int32_t>(std::floor(seconds));
    int32_t thousandths = static_cast<int32_t>(std::llround((seconds - whole) * 1000.0));
    if (thousandths == 1000) {
        whole += 1;
        thousandths = 0;
    }
    // The station forms seconds + thousandths * 0.001; only values it can
    // form are sendable.
    if (static_cast<double>(whole) + static_cast<double>(thousandths) * 0.001 != seconds ||
        whole > 59) {
        return std::nullopt;
    }
    return SentAngle{static_cast<int32_t>(degrees), static_cast<int32_t>(minutes), whole,
                     thousandths};
}

Json DescribeAngle(char hemisphere, double degrees, double minutes, double seconds, bool latitude) {
    const bool hemisphereOk = latitude ? (hemisphere == 'N' || hemisphere == 'S')
                                       : (hemisphere == 'E' || hemisphere == 'W');
    const auto sent = SendableAngle(degrees, minutes, seconds);
    if (hemisphereOk && sent && sent->degrees <= (latitude ? 90 : 180)) {
        const int32_t total = sent->seconds * 1000 + sent->thousandths;
        char text[48];
        if (total % 6 == 0) {
            std::snprintf(text, sizeof text, latitude ? "%02d %02d.%04d %c" : "%03d %02d.%04d %c",
                          sent->degrees, sent->minutes, total / 6, hemisphere);
        } else {
            std::snprintf(
                text, sizeof text, latitude ? "%02d %02d %02d.%03d %c" : "%03d %02d %02d.%03d %c",
                sent->degrees, sent->minutes, sent->seconds, sent->thousandths, hemisphere);
        }
        return text;
    }
    Json table;
    table["degrees"] = degrees;
    table["minutes"] = minutes;
    table["seconds"] = seconds;
    table["hemisphere"] =
        hemisphere == 0 ? std::string() : Latin1ToUtf8(std::string(1, hemisphere));
    return table;
}

Json DescribeScheduleEntry(const ScheduleEntry& e, std::size_t minute) {
    Json j;
    j["minute"] = minute;
    j["message"] = e.messageId;
    if (const char* name = ChannelName(e.channel)) {
        j["channel"] = name;
    } else {
        j["channel"] = e.channel;
    }
    j["slot"] = +e.slotOffset;
    PutSlot(j, "wake_slot", "wake_frame_slot", e.epfdWakeSlot, minute);
    PutSlot(j, "beacon_slot", "beacon_frame_slot", e.beaconOnSlot, minute);
    return j;
}

Json DescribeEvent(const EventDefinition& e, std::size_t index) {
    Json j;
    j["index"] = index;
    j["status_bit"] = e.statusBit;
    j["condition"] = e.condition;
    j["input"] = e.input;
    if (e.condition == 9) {
        j["send"] = HexBytes(e.threshold1.bytes.data(), 5);
        j["expect"] = HexBytes(e.threshold2.bytes.data(), 5);
    } else {
        j["threshold1"] = e.threshold1.AsDouble();
        j["threshold2"] = e.threshold2.AsDouble();
    }
    return j;
}

Json DescribeConfig(const StationConfig& c, RecordSource source, const EepromImage* image) {
    Json doc;
    doc["mmsi"] = +c.mmsi; // packed: copied, never bound by reference
    if (c.name[0] != 0) {
        doc["name"] = NameText(c.name.data(), 20);
    }
    if (c.nameExtension[0] != 0) {
        doc["name_extension"] = NameText(c.nameExtension.data(), 14);
    }
    doc["aton_type"] = c.atonType;
    doc["aton_type_text"] = AidTypeText(c.atonType);
    doc["dimensions"] = {{"a", +c.dimA}, {"b", +c.dimB}, {"c", +c.dimC}, {"d", +c.dimD}};

    const uint8_t* bytes = c.Bytes();
    if (!AllZero(bytes + offsetof(StationConfig, offPositionRadius), 59)) {
        Json ref;
        ref["latitude"] = DescribeAngle(c.refLatHemisphere, c.refLatDegrees, c.refLatMinutes,
                                        c.refLatSeconds, true);
        ref["longitude"] = DescribeAngle(c.refLonHemisphere, c.refLonDegrees, c.refLonMinutes,
                                         c.refLonSeconds, false);
        ref["radius_m"] = WholeOrReal(c.offPositionRadius);
        if (c.offPositionOverride <= 1) {
            ref["override"] = c.offPositionOverride == 1;
        } else {
            ref["override"] = c.offPositionOverride;
        }
        doc["reference"] = ref;
    }
    Json schedule = DescribeSchedule(c);
    if (!schedule.empty()) {
        doc["schedule"] = schedule;
    }
    Json events = Json::array();
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        if (!IsEmptyRecord(c.events[i])) {
            events.push_back(DescribeEvent(c.events[i], i));
        }
    }
    if (!events.empty()) {
        doc["event"] = events;
    }

    Json station;
    station["epfd_type"] = c.epfdType;
    station["epfd_type_text"] = EpfdTypeText(c.epfdType);
    station["latitude"] = +c.latitude;
    station["latitude_text"] = "1/10000 minute: " + FormatPosition(c.latitude, true);
    station["longitude"] = +c.longitude;
    station["longitude_text"] = "1/10000 minute: " + FormatPosition(c.longitude, false);
    station["position_accuracy"] = c.positionAccuracy;
    station["time_stamp"] = c.timeStamp;
    station["raim_flag"] = c.raimFlag;
    station["virtual_flag"] = c.virtualFlag;
    station["assigned_mode"] = c.assignedMode;
    station["off_position"] = c.offPosition;
    station["aton_status"] = c.atonStatus;
    station["dimension_word"] = +c.dimensionWord;
    char word[80];
    std::snprintf(word, sizeof word, "0x%08X: A %u, B %u, C %u, D %u", c.dimensionWord,
                  c.dimensionWord >> 21 & 0x1FF, c.dimensionWord >> 12 & 0x1FF,
                  c.dimensionWord >> 6 & 0x3F, c.dimensionWord & 0x3F);
    station["dimension_word_text"] = word;
    doc["station"] = station;

    Json reserved;
    reserved["reserved0"] = HexBytes(c.reserved0.data(), c.reserved0.size());
    reserved["reserved25"] = HexBytes(&c.reserved25, 1);
    reserved["reserved27"] = HexBytes(c.reserved27.data(), c.reserved27.size());
    reserved["reserved59"] = HexBytes(&c.reserved59, 1);
    reserved["reserved75"] = HexBytes(&c.reserved75, 1);
    if (source == RecordSource::Image) {
        reserved["reserved1007"] = HexBytes(&c.reserved1007, 1);
    }
    doc["reserved"] = reserved;

    if (image != nullptr &&
        !AllZero(image->data() + STATION_CONFIG_SIZE, EEPROM_BYTES - STATION_CONFIG_SIZE)) {
        doc["image"] = {{"tail", HexBytes(image->data() + STATION_CONFIG_SIZE,
                                          EEPROM_BYTES - STATION_CONFIG_SIZE)}};
    }
    return doc;
}

std::string ToToml(const Json& doc, const std::string& headerComment) {
    std::string out;
    if (!headerComment.empty()) {
        out += "# " + headerComment + "\n";
    }
    Json top;
    for (auto& [k, v] : doc.items()) {
        if (!IsSection(k, v) && !IsTableArray(v)) {
            top[k] = v;
        }
    }
    TomlKeys(out, top);
    for (auto& [k, v] : doc.items()) {
        if (IsSection(k, v)) {
            out += "\n[" + k + "]";
            if (k == "station") {
                out += "  # kept up to date by the station itself; apply neither sends nor "
                       "compares it";
            } else if (k == "reserved") {
                out += "  # bytes the station neither sets nor reads, kept as they are";
            }
            out += "\n";
            TomlKeys(out, v);
        } else if (IsTableArray(v)) {
            for (const Json& item : v) {
                out += "\n[[" + k + "]]\n";
                TomlKeys(out, item);
            }
        }
    }
    return out;
}

} // namespace skerry::op
