// SPDX-License-Identifier: MIT
// The air's tap on one station: every burst the station has played out, with
// its channel, its start in station time and the minute and slot it was keyed
// in, kept until the air takes it at a slice's end.
#pragma once

#include "air/shore_receiver.h"
#include "host/loop/processor_loop.h"

#include <cstdint>
#include <vector>

namespace skerry {

// Collects one station's bursts on whichever thread steps it; the air takes
// them at slice ends, while no thread steps any station.
class AirTapPeripherals : public ForwardingPeripherals {
public:
    using ForwardingPeripherals::ForwardingPeripherals;

    void PlaybackEnded(const Station& st, uint64_t pass) override;

    // Between slices only: the bursts played out whole since the last call.
    std::vector<air::Transmission> Take();
    // Before the run: set whenever a burst is held, so that the air need not
    // look at every station at every slice's end.
    void SetHoldingFlag(uint8_t* flag) { holding_ = flag; }

private:
    std::vector<air::Transmission> keyed_;
    uint8_t* holding_ = nullptr;
};

} // namespace skerry
