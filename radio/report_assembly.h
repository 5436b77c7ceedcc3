// AtoN report assembly (task 4) and the message 21 encoder.
#pragma once

namespace skerry {

struct Station;
struct TaskSlot;

void TaskReportAssembly(Station& st, TaskSlot& slot);

} // namespace skerry
