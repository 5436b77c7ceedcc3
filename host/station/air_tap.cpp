// SPDX-License-Identifier: MIT
#include "host/station/air_tap.h"

#include "kernel/registers.h"
#include "kernel/station.h"

#include <algorithm>

namespace skerry {

namespace {

// The minute and slot the station keyed the burst in, as its keying recorded
// the clock's frame slot then: by the end of the playback the clock may have
// been re-aligned to UTC and not be where the burst began.
void SlotAtKeying(const RegisterFile& regs, uint32_t& minute, uint32_t& slot) {
    const uint32_t at = regs.SimKeyedFrameSlot % SLOTS_PER_FRAME;
    minute = at / SLOTS_PER_MINUTE;
    slot = at % SLOTS_PER_MINUTE;
}

} // namespace

void AirTapPeripherals::PlaybackEnded(const Station& st, uint64_t pass) {
    const TxSampleBuffer& tx = st.txSamples;
    const uint16_t n = std::min<uint16_t>(tx.sampleCount, TX_SAMPLE_CAPACITY);
    air::Transmission t;
    const uint8_t lines = st.regs.ControlPort;
    t.channel = (lines & CHANNEL_B_SELECT) != 0 && (lines & CHANNEL_A_SELECT) == 0 ? 'B' : 'A';
    // The samples were played in the n passes before this one.
    t.startPass = pass > n ? pass - n : 0;
    SlotAtKeying(st.regs, t.minute, t.slot);
    t.drive.assign(tx.samples.begin(), tx.samples.begin() + n);
    t.paLevels.assign(tx.paLevels.begin(), tx.paLevels.begin() + n);
    keyed_.push_back(std::move(t));
    if (holding_ != nullptr) {
        *holding_ = 1;
    }
    ForwardingPeripherals::PlaybackEnded(st, pass);
}

std::vector<air::Transmission> AirTapPeripherals::Take() {
    std::vector<air::Transmission> out;
    out.swap(keyed_);
    return out;
}

} // namespace skerry
