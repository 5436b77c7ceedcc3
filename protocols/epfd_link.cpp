#include "protocols/epfd_link.h"

#include "kernel/station.h"

namespace skerry {

// Stubs until the EPFD-link work lands.
void EpfdRxInterrupt(Station& st) { InterruptEntry(st); }
void TaskEpfdRx(Station&, TaskSlot& slot) { TaskAck(slot); }
void TaskEpfdControl(Station&, TaskSlot& slot) { TaskAck(slot); }
void EpfdPowerOn(Station&) {}
void EpfdPowerOff(Station&) {}

} // namespace skerry
