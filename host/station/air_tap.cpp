#include "host/station/air_tap.h"

#include "kernel/registers.h"
#include "kernel/station.h"

#include <algorithm>

namespace skerry {

namespace {

constexpr uint32_t MINUTES = 60;

// The minute and slot the station keyed the burst in, as its keying recorded
// the clock's frame slot then: by the end of the playback the clock may have
// been re-aligned to UTC and not be where the burst began.
void SlotAtKeying(const RegisterFile& regs, uint32_t& minute, uint32_t& slot) {
    const uint32_t at = regs.SimKeyedFrameSlot % (MINUTES * SLOTS_PER_MINUTE);
    minute = at / SLOTS_PER_MINUTE;
    slot = at % SLOTS_PER_MINUTE;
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
    SlotAtKeying(st_.regs, t.minute, t.slot);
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
