#include "host/epfd_sim.h"

#include "host/epfd_feed_buffer.h"
#include "host/panel_model.h"
#include "host/viewer_sink.h"

namespace skerry {

// Filled in by the simulated-receiver work.
void SimulatedEpfd::EpfdSimInit() {}
void SimulatedEpfd::EpfdSimOnSlider(int) {}
void SimulatedEpfd::EpfdSimSecond(EpfdFeedBuffer&, ViewerSink*) {}
void SimulatedEpfd::BuildPositionTexts(bool) {}

EpfdSimState SimulatedEpfd::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace skerry
