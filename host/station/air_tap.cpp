#include "host/station/air_tap.h"

#include "kernel/registers.h"
#include "kernel/station.h"

#include <algorithm>

namespace skerry {

namespace {

constexpr uint32_t MINUTES = 60;

// The slot clock's minute and slot in the pass before the burst's first
// sample, where the station keyed it, from the clock as it stands at the end
// of the playback (that pass's own tick has not yet come).
void SlotAtKeying(const SlotClock& clock, uint64_t endPass, uint64_t startPass, uint32_t& minute,
                  uint32_t& slot) {
    const uint64_t keyPass = startPass == 0 ? 0 : startPass - 1;
    const uint64_t ticks = (endPass - 1) / PASSES_PER_SLOT -
                           (keyPass == 0 ? 0 : (keyPass - 1) / PASSES_PER_SLOT) -
                           (keyPass == 0 ? 1 : 0);
    const int64_t total = static_cast<int64_t>(clock.minute % MINUTES) * SLOTS_PER_MINUTE +
                          std::min<int64_t>(clock.slot, SLOTS_PER_MINUTE - 1) -
                          static_cast<int64_t>(ticks);
    const int64_t hour = static_cast<int64_t>(MINUTES) * SLOTS_PER_MINUTE;
    const int64_t at = ((total % hour) + hour) % hour;
    minute = static_cast<uint32_t>(at / SLOTS_PER_MINUTE);
    slot = static_cast<uint32_t>(at % SLOTS_PER_MINUTE);
}

} // namespace

bool AirTapPeripherals::TxWaveformChecked() {
    // Asked once at the end of every playback, while the burst is still whole.
    const TxSampleBuffer& tx = st_.txSamples;
    const uint16_t n = std::min<uint16_t>(tx.sampleCount, TX_SAMPLE_CAPACITY);
    air::Transmission t;
    const uint8_t lines = st_.regs.ControlPort;
    t.channel = (lines & CHANNEL_B_SELECT) != 0 && (lines & CHANNEL_A_SELECT) == 0 ? 'B' : 'A';
    // The samples were played in the n passes before this one.
    const uint64_t now = loop_.counters().passes;
    t.startPass = now > n ? now - n : 0;
    SlotAtKeying(st_.slotClock, now, t.startPass, t.minute, t.slot);
    t.drive.assign(tx.samples.begin(), tx.samples.begin() + n);
    t.paLevels.assign(tx.paLevels.begin(), tx.paLevels.begin() + n);
    keyed_.push_back(std::move(t));
    if (holding_ != nullptr) {
        *holding_ = 1;
    }
    return inner_.TxWaveformChecked();
}

std::vector<air::Transmission> AirTapPeripherals::Take() {
    std::vector<air::Transmission> out;
    out.swap(keyed_);
    return out;
}

} // namespace skerry
