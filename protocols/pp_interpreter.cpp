#include "protocols/pp_interpreter.h"

#include "kernel/station.h"

namespace skerry {

// Stub until the interpreter work lands.
void TaskPpInterpreter(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
