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

void TaskBeaconControl(Station& st, TaskSlot& slot);
void TaskBeaconRx(Station& st, TaskSlot& slot);
void TaskBeaconTx(Station& st, TaskSlot& slot);

} // namespace skerry
