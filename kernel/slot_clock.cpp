#include "kernel/slot_clock.h"

#include "kernel/station.h"

namespace skerry {

void SlotClockInit(Station& st) {
    st.slotClock.slotMap.fill(0);
    st.slotClock.slot = SLOTS_PER_MINUTE;
}

// Filled in by the slot-clock work: counting, modes, schedule and wake-ups.
void SlotTick(Station& st) { InterruptEntry(st); }

void SlotSyncUtc(Station&) {}

void SlotMapClear(Station& st) {
    TxKeyOff(st);
    st.slotClock.slotMap.fill(0);
}

} // namespace skerry
