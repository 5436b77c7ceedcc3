// The front end without a window: the event loop serves the port backends and
// the control channel; SIGINT, SIGTERM, the control's quit and the run length
// all end it through the same orderly shut-down.
#include "host/control_channel.h"
#include "host/notifier.h"
#include "host/simulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace skerry {

namespace {

// Written by the signal handler, read by the event loop: the one way a
// signal may reach ordinary code.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

std::unique_ptr<QSocketNotifier> WatchSignals(Simulator& sim) {
    if (::pipe(g_signalPipe) != 0) {
        return nullptr;
    }
    for (const int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&sim] {
        char drain[16];
        while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
        }
        sim.RequestStop();
    });
    return notifier;
}

} // namespace

int RunHeadless(int& argc, char** argv, const SimulatorOptions& options) {
    QCoreApplication app(argc, argv);
    StderrNotifier notifier;
    Simulator sim(options, notifier);
    sim.SetStopHandler([&app] {
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    const auto signalWatch = WatchSignals(sim);
    sim.Start();
    ControlChannel control(sim, options.control);
    if (!control.Open()) {
        notifier.Notify("Unable to open the control channel " + control.Name(), "error");
    }
    app.exec();
    control.Close();
    sim.Stop();
    return 0;
}

} // namespace skerry
