#include "protocols/beacon_link.h"

#include "kernel/station.h"

namespace skerry {

// Stubs until the beacon-link work lands.
void TaskBeaconControl(Station&, TaskSlot& slot) { TaskAck(slot); }
void TaskBeaconRx(Station&, TaskSlot& slot) { TaskAck(slot); }
void TaskBeaconTx(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
