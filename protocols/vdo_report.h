// Reports every built AIS message on the presentation port as !AIVDO sentences.
#pragma once

#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

void TaskVdoReport(Station& st, TaskSlot& slot);

} // namespace skerry
