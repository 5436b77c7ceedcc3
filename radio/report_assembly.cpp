#include "radio/report_assembly.h"

#include "kernel/station.h"

namespace skerry {

// Stub until the message 21 work lands.
void TaskReportAssembly(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
