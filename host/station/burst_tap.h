// SPDX-License-Identifier: MIT
// The burst export's tap on one station, and the tap for whoever else wants
// each burst as it ends (the views window's last burst).
#pragma once

#include "host/loop/processor_loop.h"

#include <cstdint>

namespace skerry {

class BurstExporter;

// Told of every burst the station has finished playing (a frame or a test
// pattern), whatever "TX waveform" says. Processor thread: copy what is
// needed and return, never wait.
class BurstListener {
public:
    virtual ~BurstListener() = default;
    virtual void BurstEnded(const TxSampleBuffer& tx, uint64_t passes) = 0;
};

// Hands each burst, at the end of its playback, to the exporter and the
// listener, then passes the end on.
class BurstTapPeripherals : public ForwardingPeripherals {
public:
    using ForwardingPeripherals::ForwardingPeripherals;

    // Both before the loop runs.
    void SetExporter(BurstExporter* exporter) { exporter_ = exporter; }
    void SetListener(BurstListener* listener) { listener_ = listener; }

    void PlaybackEnded(const Station& st, uint64_t pass) override;

private:
    BurstExporter* exporter_ = nullptr;
    BurstListener* listener_ = nullptr;
};

} // namespace skerry
