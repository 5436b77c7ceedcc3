// SPDX-License-Identifier: MIT
#include "host/shell/fleet_images.h"

#include "files/file_rule.h"
#include "host/devices/eeprom_file.h"
#include "operator/config_file.h"

#include <algorithm>
#include <optional>

namespace skerry {

namespace {

std::string Named(const StationSetup& s, const std::string& field, const std::string& what) {
    return "station \"" + s.name + "\": " + field + ": " + what;
}

// The reason the station's image cannot be used as the run needs it, if any:
// the station would refuse it or fail to make it, or its configuration could
// not go into it.
std::optional<std::string> Unusable(const StationSetup& s, const FileRead& load) {
    if (load.outcome == FileRead::Outcome::Refused) {
        return Named(s, "eeprom", s.eepromPath.string() + ": " + load.reason);
    }
    if (load.outcome == FileRead::Outcome::Missing && !load.writable) {
        return Named(s, "eeprom",
                     s.eepromPath.string() + ": cannot be made: " + load.readOnlyReason);
    }
    if (s.config && load.outcome == FileRead::Outcome::Loaded && !load.writable) {
        return Named(s, "eeprom",
                     s.eepromPath.string() +
                         ": the configuration cannot be written into it: " + load.readOnlyReason);
    }
    return std::nullopt;
}

// The image as the file holds it, or the reason it cannot be written.
std::optional<std::string> WriteOver(const StationSetup& s, const op::ConfigFile& config) {
    FileRead load = ReadWholeFile(s.eepromPath, FileUse::Replace, IMAGE_FILE_MAX_BYTES);
    if (const auto why = Unusable(s, load)) {
        return why;
    }
    const bool missing = load.outcome == FileRead::Outcome::Missing;
    std::vector<uint8_t> bytes = std::move(load.bytes);
    if (bytes.size() < op::EEPROM_BYTES) {
        bytes.resize(op::EEPROM_BYTES, 0);
    }
    op::EepromImage image{};
    std::copy_n(bytes.begin(), image.size(), image.begin());
    op::ApplyConfig(config, image);
    if (!missing && std::equal(image.begin(), image.end(), bytes.begin())) {
        return std::nullopt;
    }
    std::copy(image.begin(), image.end(), bytes.begin());
    const std::string reason = missing ? CreateWholeFile(s.eepromPath, bytes)
                                       : ReplaceWholeFile(s.eepromPath, bytes, &load.owner);
    if (!reason.empty()) {
        return Named(s, "eeprom", s.eepromPath.string() + ": not written: " + reason);
    }
    return std::nullopt;
}

} // namespace

FleetImageOutcome EncodeFleetConfigs(const FleetSpec& fleet) {
    FleetImageOutcome out;
    // Every station's image first, configured or not: one the station would
    // refuse is a mistake in the fleet file, found before anything is written.
    for (const StationSetup& s : fleet.stations) {
        if (const auto why =
                Unusable(s, ReadWholeFile(s.eepromPath, FileUse::Replace, IMAGE_FILE_MAX_BYTES))) {
            out.error = *why;
            return out;
        }
    }
    std::vector<std::pair<const StationSetup*, op::ConfigFile>> configs;
    for (const StationSetup& s : fleet.stations) {
        if (!s.config) {
            continue;
        }
        op::ConfigLoad load = op::LoadConfig(*s.config, op::Target::Image);
        if (!load.file) {
            const std::size_t n = load.problems.size();
            out.error =
                Named(s, "config",
                      (n == 0 ? s.config->string() + ": not read" : load.problems.front().Text()) +
                          (n > 1 ? " (and " + std::to_string(n - 1) + " more)" : ""));
            return out;
        }
        for (const std::string& note : load.notes) {
            out.notes.push_back(Named(s, "config", note));
        }
        if (!load.file->metHydro.empty()) {
            out.notes.push_back(Named(s, "config",
                                      s.config->string() +
                                          ": the met/hydro values are not part of the stored "
                                          "record and are left out of the image"));
        }
        configs.emplace_back(&s, std::move(*load.file));
    }
    for (const auto& [station, config] : configs) {
        if (const auto error = WriteOver(*station, config)) {
            out.error = *error;
            return out;
        }
    }
    return out;
}

} // namespace skerry
