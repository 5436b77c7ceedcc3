// SPDX-License-Identifier: MIT
// What the station accepts from a configuration file but will not do as the
// file means it: each with the file's line and the reason.
#pragma once

#include "operator/config_file.h"

#include <vector>

namespace skerry::op {

// The position receiver is woken at a schedule entry's wake slot, and the
// station is in run mode (it keys a burst) once the receiver's wake-up
// sequence has ended: four runs of its control task, the first at the next
// task tick and the others 99 ticks (0.99 s) apart, so within 112 slots.
inline constexpr int32_t WAKE_TO_RUN_SLOTS = 112;
// The burst is built two slots before its own (channel, transmitter, frame),
// and only in run mode.
inline constexpr int32_t PREPARE_SLOTS = 2;
// So a report's slot is at least this many slots after its wake slot.
inline constexpr int32_t MIN_WAKE_TO_REPORT_SLOTS = WAKE_TO_RUN_SLOTS + PREPARE_SLOTS;
// Slots of the air a burst takes: the frame builder's 512 bits at most, 256
// bits a slot. The receiver is switched off when the burst ends, so a wake
// slot within them finds it still on and does nothing.
inline constexpr int32_t BURST_SLOTS = 2;

// The off-position monitor's distance in metres between two positions in
// degrees (south and west negative), on its ellipsoid with its formula.
double MonitorDistanceMetres(double lat1, double lon1, double lat2, double lon2);

// Warnings about `file` (which ParseConfig read without problems).
std::vector<ConfigProblem> LintConfig(const ConfigFile& file);

} // namespace skerry::op
