// What the station accepts from a configuration file but will not do as the
// file means it: each with the file's line and the reason.
#pragma once

#include "operator/config_file.h"

#include <vector>

namespace skerry::op {

// The position receiver is woken at a schedule entry's wake slot and needs
// this many slots before the station is in run mode: its wake-up sequence
// takes four runs of the receiver's control task, the first at the next task
// tick and the others 99 ticks (0.99 s) apart, so 297 001 passes of 10 us,
// which end within slot 112 (2666 passes a slot).
inline constexpr int32_t WAKE_TO_RUN_SLOTS = 112;
// The report is prepared two slots before its own (channel, transmitter,
// frame), and only in run mode.
inline constexpr int32_t PREPARE_SLOTS = 2;
// So the report's slot is at least this many slots after its wake slot.
inline constexpr int32_t MIN_WAKE_TO_REPORT_SLOTS = WAKE_TO_RUN_SLOTS + PREPARE_SLOTS;

// Slots of the air a burst of the station's longest message takes (training
// sequence, flags, payload, CRC and the worst case of bit stuffing).
int32_t BurstSlots(uint8_t messageId);

// The off-position monitor's distance in metres between two positions in
// degrees (south and west negative), on its ellipsoid with its formula.
double MonitorDistanceMetres(double lat1, double lon1, double lat2, double lon2);

// Warnings about `file` (which ParseConfig read without problems).
std::vector<ConfigProblem> LintConfig(const ConfigFile& file);

} // namespace skerry::op
