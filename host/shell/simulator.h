// The shell shared by the headless and the window front ends: it owns the
// station and everything the host puts around it, and starts and stops them
// in the station's fixed order.
//
//   construction  EepromOpen
//   Start()       FirmwareStart, processor thread, PpClose, PpOpen, EpfdSimInit
//   Stop()        processor thread stopped, PpClose, viewer closed, EepromClose
//
// Start() and Stop() belong to the thread that runs the Qt event loop (the
// port backends live there). The accessors may be used from any thread.
#pragma once

#include "host/control/control_channel.h"
#include "host/shell/options.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace skerry {

class BurstListener;
class HostInbox;
class Notifier;
class PanelModel;
class SimulatedEpfd;
class TrafficHost;
class ViewerSink;

class Simulator {
public:
    Simulator(const SimulatorOptions& options, Notifier& notifier);
    ~Simulator(); // Stop() if still running
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    void Start();
    void Stop(); // idempotent
    bool Started() const;

    PanelModel& panel();
    HostInbox& inbox();
    SimulatedEpfd& epfd();
    const SimulatorOptions& options() const;

    // Call before Start(): the processor thread reads it without a lock.
    void SetViewer(ViewerSink* viewer);
    // The presentation port's traffic (enable its log before Start()) and
    // every finished burst (set before Start()), for the window's views.
    TrafficHost& traffic();
    void SetBurstListener(BurstListener* listener);

    Pace pace() const;
    void SetPace(const Pace& pace); // takes effect within one chunk of passes

    // Where the presentation port is, for a status line: the pty path, the
    // TCP address, "stdio", "none" or the device name.
    std::string PortDescription() const;

    StationTime Time() const;

    // Told (from whichever thread asked) when a stop is requested: the run
    // length has elapsed, or RequestStop() was called (the control's quit, a
    // signal). The handler should arrange for Stop() on the event loop.
    void SetStopHandler(std::function<void()> handler);
    void RequestStop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the control channel reaches of this simulator.
ControlTarget ControlTargetOf(Simulator& sim);

// The front end without a window: a QCoreApplication, the panel driven by
// --panel and --control. Returns the exit code.
int RunHeadless(int& argc, char** argv, const SimulatorOptions& options);

} // namespace skerry
