#include "kernel/persistence.h"

#include "kernel/station.h"

namespace skerry {

// Stubs until the configuration work lands: they acknowledge and do nothing.
void TaskConfigLoad(Station&, TaskSlot& slot) { TaskAck(slot); }
void TaskConfigSave(Station&, TaskSlot& slot) { TaskAck(slot); }
void TaskEepromClear(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
