#include "radio/events.h"

#include "kernel/station.h"

namespace skerry {

// Stubs until the event-input work lands.
void TaskEvents(Station&, TaskSlot& slot) { TaskAck(slot); }
uint8_t EvaluateEvent(Station&, uint8_t) { return 0; }
void ReplyByteReceived(Station& st) { InterruptEntry(st); }

} // namespace skerry
