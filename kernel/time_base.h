// SPDX-License-Identifier: MIT
// The station's time base. The processor's loop is its clock: one pass of it
// stands for 10 us, and every timer of the station (the task tick, the slot
// tick, the receiver's second, the transmitter's samples) is a count of
// passes. Whatever turns station time into seconds uses this one figure.
#pragma once

#include <cstdint>

namespace skerry {

inline constexpr uint32_t PASSES_PER_SECOND = 100000;

} // namespace skerry
