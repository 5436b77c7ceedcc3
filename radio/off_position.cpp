#include "radio/off_position.h"

#include "kernel/station.h"

namespace skerry {

void OffPositionInit(Station& st) { st.offPosition = OffPositionWork{}; }

// Stub until the off-position work lands.
void TaskOffPosition(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
