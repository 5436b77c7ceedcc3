#include "radio/waveform.h"

#include "kernel/station.h"

namespace skerry {

// Stub until the waveform work lands.
void TaskTestControl(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
