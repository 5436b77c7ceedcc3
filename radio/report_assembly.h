// SPDX-License-Identifier: MIT
// AtoN report assembly (task 4) and the message 21 encoder.
#pragma once

#include <cstdint>
#include <span>

namespace skerry {

struct Station;
struct StationConfig;
struct TaskSlot;

inline constexpr uint8_t MSG21_PAYLOAD_BYTES = 45;

// Copies the latest fix into the report fields of the configuration and the
// header of the met/hydro record, in the units each message sends.
void TaskReportAssembly(Station& st, TaskSlot& slot);

// Packs the report fields of the configuration into the 360-bit AtoN report.
// Returns the payload length in bytes, always 45.
uint8_t EncodeMsg21(std::span<uint8_t, MSG21_PAYLOAD_BYTES> payload, const StationConfig& config);

} // namespace skerry
