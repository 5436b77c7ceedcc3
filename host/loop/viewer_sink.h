// SPDX-License-Identifier: MIT
// Where the end of a playback sends the burst for display, and where the
// simulated receiver's once-a-second close message goes.
#pragma once

namespace skerry {

struct TxSampleBuffer;

class ViewerSink {
public:
    virtual ~ViewerSink() = default;
    // Processor thread, at the end of a playback with "TX waveform" checked.
    // The buffer belongs to the station: copy what is needed before returning.
    virtual void ViewerOpen(const TxSampleBuffer& tx) = 0;
    // Processor thread, once per simulated second after the receiver's banner.
    virtual void ViewerClose() = 0;
};

} // namespace skerry
