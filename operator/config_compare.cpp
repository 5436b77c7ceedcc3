// SPDX-License-Identifier: MIT
// The station's record against the file, field by field, over what the file sets.
#include "operator/config_file.h"

#include <cstring>
#include <functional>

namespace skerry::op {

namespace {

using Json = nlohmann::ordered_json;

std::string Shown(const Json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

struct Item {
    std::string field;
    std::size_t offset;
    std::size_t size;
    std::function<std::string(const StationConfig&)> show;
};

std::vector<Item> ItemsOf(const ConfigFile& file) {
    std::vector<Item> items;
    const auto number = [](auto member) {
        return [member](const StationConfig& c) { return std::to_string(c.*member); };
    };
    if (file.hasMmsi) {
        items.push_back({"mmsi", offsetof(StationConfig, mmsi), 4, number(&StationConfig::mmsi)});
    }
    if (file.hasName) {
        items.push_back({"name", offsetof(StationConfig, name), 21, [](const StationConfig& c) {
                             return "\"" + NameText(c.name.data(), 20) + "\"";
                         }});
    }
    if (file.hasDimensions) {
        items.push_back(
            {"dimensions.a", offsetof(StationConfig, dimA), 2, number(&StationConfig::dimA)});
        items.push_back(
            {"dimensions.b", offsetof(StationConfig, dimB), 2, number(&StationConfig::dimB)});
        items.push_back(
            {"dimensions.c", offsetof(StationConfig, dimC), 1, number(&StationConfig::dimC)});
        items.push_back(
            {"dimensions.d", offsetof(StationConfig, dimD), 1, number(&StationConfig::dimD)});
    }
    if (file.hasNameExtension) {
        items.push_back({"name_extension", offsetof(StationConfig, nameExtension), 15,
                         [](const StationConfig& c) {
                             return "\"" + NameText(c.nameExtension.data(), 14) + "\"";
                         }});
    }
    if (file.hasAtonType) {
        items.push_back(
            {"aton_type", offsetof(StationConfig, atonType), 1, number(&StationConfig::atonType)});
    }
    if (file.hasReference) {
        items.push_back({"reference.latitude", offsetof(StationConfig, refLatHemisphere), 25,
                         [](const StationConfig& c) {
                             return Shown(DescribeAngle(c.refLatHemisphere, c.refLatDegrees,
                                                        c.refLatMinutes, c.refLatSeconds, true));
                         }});
        items.push_back({"reference.longitude", offsetof(StationConfig, refLonHemisphere), 25,
                         [](const StationConfig& c) {
                             return Shown(DescribeAngle(c.refLonHemisphere, c.refLonDegrees,
                                                        c.refLonMinutes, c.refLonSeconds, false));
                         }});
        items.push_back({"reference.radius_m", offsetof(StationConfig, offPositionRadius), 8,
                         [](const StationConfig& c) { return Json(+c.offPositionRadius).dump(); }});
        items.push_back({"reference.override", offsetof(StationConfig, offPositionOverride), 1,
                         number(&StationConfig::offPositionOverride)});
    }
    if (file.hasSchedule) {
        for (std::size_t m = 0; m < 60; ++m) {
            items.push_back({"schedule minute " + std::to_string(m),
                             offsetof(StationConfig, schedule) + m * sizeof(ScheduleEntry),
                             sizeof(ScheduleEntry), [m](const StationConfig& c) {
                                 if (IsEmptyRecord(c.schedule[m])) {
                                     return std::string("empty");
                                 }
                                 Json j = DescribeScheduleEntry(c.schedule[m], m);
                                 j.erase("minute");
                                 return j.dump();
                             }});
        }
    }
    if (file.hasEvents) {
        for (std::size_t i = 0; i < 8; ++i) {
            items.push_back({"event " + std::to_string(i),
                             offsetof(StationConfig, events) + i * sizeof(EventDefinition),
                             sizeof(EventDefinition), [i](const StationConfig& c) {
                                 if (IsEmptyRecord(c.events[i])) {
                                     return std::string("empty");
                                 }
                                 Json j = DescribeEvent(c.events[i], i);
                                 j.erase("index");
                                 return j.dump();
                             }});
        }
    }
    return items;
}

} // namespace

std::vector<ConfigDifference> CompareConfig(const ConfigFile& file, const StationConfig& station) {
    std::vector<ConfigDifference> differences;
    for (const Item& item : ItemsOf(file)) {
        if (std::memcmp(file.config.Bytes() + item.offset, station.Bytes() + item.offset,
                        item.size) == 0) {
            continue;
        }
        std::string wanted = item.show(file.config);
        std::string found = item.show(station);
        if (wanted == found) {
            // Equal as shown, different in bytes the text does not show.
            wanted += " (bytes " + std::to_string(item.offset) + ".." +
                      std::to_string(item.offset + item.size - 1) + " differ)";
        }
        differences.push_back({item.field, std::move(wanted), std::move(found)});
    }
    return differences;
}

} // namespace skerry::op
