// The simulated internal position receiver: a two-line banner at start, then
// GGA and RMC once per simulated second from the panel's six sliders, a
// simulated UTC clock and the "EPFD Quality" switch.
#pragma once

#include "host/utc_clock.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace skerry {

class PanelModel;
class ViewerSink;
struct EpfdFeedBuffer;

struct EpfdSimState {
    int32_t latDegrees = 0;
    int32_t latMinutes = 0;
    int32_t latFraction = 0;
    int32_t lonDegrees = 0;
    int32_t lonMinutes = 0;
    int32_t lonFraction = 0;
    std::array<char, 28> timeText{};
    std::array<char, 28> dateText{};
    std::array<char, 28> latText{};
    std::array<char, 28> nsText{};
    std::array<char, 28> lonText{};
    std::array<char, 28> ewText{};
    char quality = '0';
    bool checksumOn = false;
    int32_t bootCounter = 0;
    UtcTime clock{};
};

class SimulatedEpfd {
public:
    SimulatedEpfd(PanelModel& panel, UtcClock& utc) : panel_(panel), utc_(utc) {}

    // Window / control thread: at first show, and on every slider notification.
    void EpfdSimInit();
    void EpfdSimOnSlider(int controlId);
    // Processor thread, once every 100 000 passes.
    void EpfdSimSecond(EpfdFeedBuffer& feed, ViewerSink* viewer);

    EpfdSimState State() const;

private:
    void BuildPositionTexts(bool initialLabel);

    PanelModel& panel_;
    UtcClock& utc_;
    mutable std::mutex mutex_; // slider moves and the second's sentences share the position
    EpfdSimState state_;
};

} // namespace skerry
