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
#include "host/shell/pp_traffic.h"
#include "host/shell/sim_host.h"
#include "host/shell/sim_peripherals.h"
#include "kernel/station.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>

namespace skerry {

namespace {

std::unique_ptr<UtcClock> MakeUtcClock(const SimulatorOptions& options) {
    if (options.utc) {
        return std::make_unique<FixedUtcClock>(*options.utc);
    }
    return std::make_unique<SystemUtcClock>();
}

bool IsSlider(int id) {
    const ControlInfo* info = FindControl(id);
    return info != nullptr && info->kind == ControlKind::Slider;
}

// Edit boxes and check boxes; sliders wait for their ranges (EpfdSimInit).
void ApplyPanelSetting(PanelModel& panel, const PanelSetting& s) {
    const ControlInfo* info = FindControl(s.id);
    if (info == nullptr) {
        return;
    }
    if (info->kind == ControlKind::Edit) {
        panel.SetText(s.id, s.value);
    } else if (info->kind == ControlKind::CheckBox) {
        panel.SetChecked(s.id, s.value == "1");
    }
}

} // namespace

struct Simulator::Impl {
    Impl(const SimulatorOptions& o, Notifier& n)
        : options(o), notifier(n), eeprom(n), utc(MakeUtcClock(o)), epfd(panel, *utc),
          peripherals(epfd, panel), host(panel, eeprom), traffic(host), st(traffic),
          tap(peripherals, st.txSamples), loop(st, tap),
          port(MakePresentationPort(o.port, loop.inbox())), runner(loop) {
        host.SetPpSink(port.get());
        traffic.Watch(st.ppChannel.rx, loop.counters());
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
    TrafficHost traffic; // what the station says and hears, for a monitor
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
};

Simulator::Simulator(const SimulatorOptions& options, Notifier& notifier)
    : impl_(std::make_unique<Impl>(options, notifier)) {
    for (const PanelSetting& s : impl_->options.panel) {
        ApplyPanelSetting(impl_->panel, s);
    }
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
    if (!m.runner.Start(m.options.pace, m.options.runForPasses, [this] { RequestStop(); })) {
        m.notifier.Notify("QJCpu_RegisterThread", "error");
    }
    m.port->PpClose();
    if (!m.port->PpOpen()) {
        m.notifier.Notify("Unable to initialize " + m.port->Name(), "Is this port busy?");
    } else {
        std::fprintf(stderr, "skerrylamp-sim: presentation port on %s\n",
                     m.port->Describe().c_str());
    }
    m.epfd.EpfdSimInit();
    for (const PanelSetting& s : m.options.panel) {
        if (IsSlider(s.id)) {
            int pos = 0;
            std::from_chars(s.value.data(), s.value.data() + s.value.size(), pos);
            m.panel.SetSliderPos(s.id, pos);
            m.epfd.EpfdSimOnSlider(s.id);
        }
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

TrafficHost& Simulator::traffic() {
    return impl_->traffic;
}

void Simulator::SetBurstListener(BurstListener* listener) {
    impl_->tap.SetListener(listener, impl_->loop.counters());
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

ControlTarget ControlTargetOf(Simulator& sim) {
    return {sim.panel(),
            sim.epfd(),
            sim.inbox(),
            [&sim] { return sim.Time(); },
            [&sim] { return DescribePace(sim.pace()); },
            [&sim] { sim.RequestStop(); }};
}

} // namespace skerry
