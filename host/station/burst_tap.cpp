// SPDX-License-Identifier: MIT
#include "host/station/burst_tap.h"

#include "host/burst/burst_export.h"
#include "kernel/station.h"

namespace skerry {

void BurstTapPeripherals::PlaybackEnded(const Station& st, uint64_t pass) {
    if (exporter_ != nullptr) {
        exporter_->Post(st.txSamples); // waits while the writer is far behind
    }
    if (listener_ != nullptr) {
        listener_->BurstEnded(st.txSamples, pass);
    }
    ForwardingPeripherals::PlaybackEnded(st, pass);
}

} // namespace skerry
