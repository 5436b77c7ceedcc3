#include "host/sim_peripherals.h"

#include "host/epfd_sim.h"
#include "host/panel_ids.h"
#include "host/panel_model.h"
#include "host/viewer_sink.h"

namespace skerry {

void SimPeripherals::EpfdSimSecond(EpfdFeedBuffer& feed) {
    epfd_.EpfdSimSecond(feed, viewer_);
}

bool SimPeripherals::TxWaveformChecked() {
    return panel_.Checked(ID_TX_WAVEFORM);
}

void SimPeripherals::ViewerOpen(const TxSampleBuffer& tx) {
    if (viewer_ != nullptr) {
        viewer_->ViewerOpen(tx);
    }
}

} // namespace skerry
