// SPDX-License-Identifier: MIT
// The beacon receiver: power control, its sentence collector and its queue.
#pragma once

#include <array>
#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

struct BeaconState {
    std::array<char, 101> text; // BeaconText
    uint8_t index;
    uint8_t powered; // BeaconPowered
};

// Messages of the beacon control task (its msgCode).
inline constexpr uint8_t BEACON_CODE_OFF = 0;
inline constexpr uint8_t BEACON_CODE_ON = 1;
inline constexpr uint8_t BEACON_CODE_SEARCH_DUMP = 2;

// Asks the beacon control task to switch the receiver on or off (or dump).
void BeaconRequest(Station& st, uint8_t code);

void TaskBeaconControl(Station& st, TaskSlot& slot);
void TaskBeaconRx(Station& st, TaskSlot& slot);
void TaskBeaconTx(Station& st, TaskSlot& slot);

} // namespace skerry
