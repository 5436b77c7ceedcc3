#include "host/shell/simulator.h"

#include "host/burst/burst_export.h"
#include "host/devices/eeprom_file.h"
#include "host/devices/epfd_sim.h"
#include "host/loop/processor_loop.h"
#include "host/loop/runner.h"
#include "host/loop/viewer_sink.h"
#include "host/notify/notifier.h"
#include "host/panel/panel_model.h"
#include "host/port/presentation_port.h"
#include "host/shell/sim_host.h"
#include "host/shell/sim_peripherals.h"
#include "kernel/station.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace skerry {

namespace {

// How long a stop lets a save under way run on. A save is 1008 task runs:
// about 10 ms of station time and some more for the tasks served first, so
// this covers paces down to about a hundredth of real time; slower than that,
// the save is dropped whole (the image keeps the configuration before it)
// rather than holding the stop.
constexpr auto SAVE_WAIT = std::chrono::seconds(3);

std::unique_ptr<UtcClock> MakeUtcClock(const SimulatorOptions& options) {
    if (options.utc) {
        return std::make_unique<FixedUtcClock>(*options.utc);
    }
    return std::make_unique<SystemUtcClock>();
}

// Edit boxes and check boxes take the text as it stands; a slider takes its
// position and the receiver re-reads it, as after the operator's move.
void ApplyPanelSetting(PanelModel& panel, SimulatedEpfd& epfd, const PanelSetting& s) {
    const ControlInfo* info = FindControl(s.id);
    if (info == nullptr) {
        return;
    }
    switch (info->kind) {
    case ControlKind::Edit:
        panel.SetText(s.id, s.value);
        break;
    case ControlKind::CheckBox:
        panel.SetChecked(s.id, s.value == "1");
        break;
    case ControlKind::Slider: {
        int pos = 0;
        std::from_chars(s.value.data(), s.value.data() + s.value.size(), pos);
        panel.SetSliderPos(s.id, pos);
        epfd.EpfdSimOnSlider(s.id);
        break;
    }
    default:
        break; // the options accept operator controls only
    }
}

} // namespace

struct Simulator::Impl {
    Impl(const SimulatorOptions& o, Notifier& n)
        : options(o), notifier(n), eeprom(n), utc(MakeUtcClock(o)), epfd(panel, *utc),
          peripherals(epfd, panel), host(panel, eeprom), st(host), tap(peripherals, st.txSamples),
          loop(st, tap), port(MakePresentationPort(o.port, loop.inbox())), runner(loop) {
        host.SetPpSink(port.get());
        loop.SetStepEveryPass(o.stepEveryPass);
        if (!o.burstDir.empty()) {
            exporter = std::make_unique<BurstExporter>(o.burstDir, n);
            tap.SetExporter(exporter.get());
        }
        runner.SetPace(o.pace);
    }

    SimulatorOptions options;
    Notifier& notifier;
    PanelModel panel;
    EepromFile eeprom;
    std::unique_ptr<UtcClock> utc;
    SimulatedEpfd epfd;
    SimPeripherals peripherals;
    SimHost host;
    Station st;
    BurstTapPeripherals tap;
    std::unique_ptr<BurstExporter> exporter;
    ProcessorLoop loop;
    std::unique_ptr<PresentationPort> port;
    ThreadedRunner runner; // after the port: the thread is gone before the port is
    ViewerSink* viewer = nullptr;

    bool started = false;
    bool stopped = false;
    std::mutex stopMutex;
    std::function<void()> stopHandler;
    bool stopRequested = false;
    std::string portFailure;            // written by Start() before any reader asks
    std::atomic<bool> loopEnded{false}; // the run length is reached: no pass runs any more
};

Simulator::Simulator(const SimulatorOptions& options, Notifier& notifier)
    : impl_(std::make_unique<Impl>(options, notifier)) {
    impl_->eeprom.EepromOpen(impl_->options.eepromPath);
}

Simulator::~Simulator() {
    Stop();
}

void Simulator::Start() {
    Impl& m = *impl_;
    if (m.started) {
        return;
    }
    m.started = true;
    FirmwareStart(m.st);
    const auto onLimit = [this] {
        impl_->loopEnded.store(true);
        RequestStop();
    };
    if (!m.runner.Start(m.options.pace, m.options.runForPasses, onLimit)) {
        m.notifier.Notify("QJCpu_RegisterThread", "error");
    }
    m.port->PpClose();
    if (!m.port->PpOpen()) {
        m.portFailure = m.port->FailureReason();
        m.notifier.Notify("Unable to initialize " + m.port->Name(), "Is this port busy?");
        std::fprintf(stderr, "skerrylamp-sim: presentation port %s not opened%s%s\n",
                     m.port->Name().c_str(), m.portFailure.empty() ? "" : ": ",
                     m.portFailure.c_str());
    } else {
        std::fprintf(stderr, "skerrylamp-sim: presentation port on %s\n",
                     m.port->Describe().c_str());
    }
    // The receiver's initialisation sets its sliders and checks "EPFD
    // Quality"; the operator's settings come after it, so that they stand.
    m.epfd.EpfdSimInit();
    for (const PanelSetting& s : m.options.panel) {
        ApplyPanelSetting(m.panel, m.epfd, s);
    }
    // The loop begins only now, so that its first passes find the port open
    // and the receiver initialised, whatever the host's scheduling.
    m.runner.Release();
}

void Simulator::Stop() {
    Impl& m = *impl_;
    if (m.stopped) {
        return;
    }
    m.stopped = true;
    // The processor thread runs on until a save under way has its last byte,
    // and from then on no new save begins: whatever asked for the stop (a
    // signal, the window's close, the control's quit), the image is whole.
    if (m.started && !m.loopEnded.load()) {
        m.eeprom.FinishSaves(SAVE_WAIT);
    }
    m.runner.Stop();
    if (m.exporter) {
        m.exporter->Stop();
    }
    m.port->PpClose();
    if (m.viewer != nullptr) {
        m.viewer->ViewerClose();
    }
    if (m.eeprom.IsOpen()) {
        m.eeprom.EepromClose();
    }
}

bool Simulator::Started() const {
    return impl_->started && !impl_->stopped;
}

PanelModel& Simulator::panel() {
    return impl_->panel;
}
HostInbox& Simulator::inbox() {
    return impl_->loop.inbox();
}
SimulatedEpfd& Simulator::epfd() {
    return impl_->epfd;
}
const SimulatorOptions& Simulator::options() const {
    return impl_->options;
}

void Simulator::SetViewer(ViewerSink* viewer) {
    impl_->viewer = viewer;
    impl_->peripherals.SetViewer(viewer);
}

Pace Simulator::pace() const {
    return impl_->runner.pace();
}
void Simulator::SetPace(const Pace& pace) {
    impl_->runner.SetPace(pace);
}

std::string Simulator::PortDescription() const {
    return impl_->port->Describe();
}

bool Simulator::PortOpen() const {
    return impl_->port->PpPortOpen();
}

std::string Simulator::PortName() const {
    return impl_->port->Name();
}

std::string Simulator::PortFailure() const {
    return impl_->portFailure;
}

StationTime Simulator::Time() const {
    return impl_->runner.Time();
}

void Simulator::SetStopHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->stopMutex);
    impl_->stopHandler = std::move(handler);
}

void Simulator::RequestStop() {
    std::function<void()> handler;
    {
        std::lock_guard lock(impl_->stopMutex);
        if (impl_->stopRequested) {
            return;
        }
        impl_->stopRequested = true;
        handler = impl_->stopHandler;
    }
    if (handler) {
        handler();
    }
}

void UseCNumbers() {
    std::setlocale(LC_NUMERIC, "C");
}

ControlTarget ControlTargetOf(Simulator& sim) {
    return {sim.panel(),
            sim.epfd(),
            sim.inbox(),
            [&sim] { return sim.Time(); },
            [&sim] { return DescribePace(sim.pace()); },
            [&sim] { sim.RequestStop(); }};
}

} // namespace skerry
