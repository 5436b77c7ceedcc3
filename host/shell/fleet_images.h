// SPDX-License-Identifier: MIT
// A fleet station's `config =`: the operator's configuration file (the TOML
// that skerryctl reads) written over the station's EEPROM image before the
// run starts, as `skerryctl image encode` would write it. The station then
// loads it from its image at its start, as it loads any saved configuration;
// bytes the file does not describe are kept.
#pragma once

#include "host/shell/fleet_file.h"

#include <string>
#include <vector>

namespace skerry {

struct FleetImageOutcome {
    std::string error;              // one line, "" when every image was written
    std::vector<std::string> notes; // what a file says that an image cannot take
};

// Every station's image is checked under the file rule (files/file_rule.h)
// and every configuration read and checked before any image is created or
// written, so a mistake in one leaves all the images as they were.
FleetImageOutcome EncodeFleetConfigs(const FleetSpec& fleet);

} // namespace skerry
