// SPDX-License-Identifier: MIT
// The station's event definitions in words, and what each AtoN status bit of
// a report stands for under a configuration.
#pragma once

#include "kernel/station_config.h"

#include <string>
#include <vector>

namespace skerry::op {

// "A1: voltage is greater than 3.50 V", "S2: input status is high",
// "RS232 at 9600 baud: send 0102030405, expect 0A0B0C0D0E", "not used".
std::string EventText(const EventDefinition& e);

// The definitions (by index and text) that set bit 0..7 of the AtoN status.
struct StatusBitMeaning {
    int bit = 0;
    std::vector<std::string> events;     // "event 2: S1: input status is high"
    std::vector<std::string> conditions; // the same without the event: "S1: input status is high"
};
StatusBitMeaning MeaningOfStatusBit(const StationConfig& config, int bit);

} // namespace skerry::op
