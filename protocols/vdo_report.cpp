#include "protocols/vdo_report.h"

#include "kernel/station.h"

namespace skerry {

// Stub until the VDO-report work lands.
void TaskVdoReport(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
