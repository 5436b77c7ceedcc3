#include "protocols/command.h"

#include "kernel/station.h"

namespace skerry {

// Stubs until the command work lands.
void TaskCommand(Station&, TaskSlot& slot) { TaskAck(slot); }
void TaskConfigDump(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
