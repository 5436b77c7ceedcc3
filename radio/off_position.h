// The off-position monitor (task 7): distance of the fix from the reference position.
#pragma once

#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

// Working values of the monitor; refined by the off-position work.
struct OffPositionWork {
    double distance; // kilometres
    int32_t lastSign;
};

void OffPositionInit(Station& st);
void TaskOffPosition(Station& st, TaskSlot& slot);

} // namespace skerry
