// SPDX-License-Identifier: MIT
#include "host/shell/stop_signals.h"

#include "host/shell/simulator.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/signalfd.h>
#endif

namespace skerry {

namespace {

// Written by the signal handler, read by the event loop: the one way a
// signal may reach ordinary code.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM, and SIGHUP unless the simulator was started to outlive
// its terminal (nohup leaves SIGHUP ignored; a blocked signal is queued even
// when ignored, so an ignored one must stay out of the set).
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    struct sigaction hangUp {};
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) {
        sigaddset(&set, SIGHUP);
    }
    return set;
}

void InstallHandler(const sigset_t& stops) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&stops, sig) == 1) {
            sigaction(sig, &action, nullptr);
        }
    }
}

#ifdef __linux__
// The stop signals as a descriptor the event loop reads, taken synchronously:
// no handler runs for them, so no thread's state at the moment of arrival
// matters. They are blocked in the calling thread, hence in every thread it
// starts from now on; a signal that no thread takes waits for the process
// and is read here. -1 when the descriptor cannot be had.
int StopSignalDescriptor(const sigset_t& stops) {
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &stops, &previous) != 0) {
        return -1;
    }
    const int fd = ::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return fd;
}

void DrainSignalDescriptor(int fd) {
    signalfd_siginfo info;
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
}
#endif

void DrainPipe() {
    char drain[16];
    while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
    }
}

} // namespace

// A thread that was running before this call still takes the stop signals
// through the handler and the self-pipe (in the window, the front end's and
// Qt's own threads start first); every thread started afterwards leaves them
// to the descriptor. Under ThreadSanitizer this matters: its runtime defers
// a handler to the receiving thread's next intercepted call and loses a
// signal that arrives while it sets that thread up for signals (at the
// thread's first blocking call), which a hang-up sent at start-up hits.
std::unique_ptr<QSocketNotifier> WatchStopSignals(Simulator& sim) {
    if (g_signalPipe[0] < 0 && ::pipe(g_signalPipe) != 0) {
        return nullptr;
    }
    for (const int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    const sigset_t stops = StopSignals();
    InstallHandler(stops);
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&sim] {
        DrainPipe();
        sim.RequestStop();
    });
#ifdef __linux__
    const int fd = StopSignalDescriptor(stops);
    if (fd >= 0) {
        // A child of the pipe's notifier, so that the one the caller holds owns both.
        auto* taken = new QSocketNotifier(fd, QSocketNotifier::Read, notifier.get());
        QObject::connect(taken, &QSocketNotifier::activated, [&sim, fd] {
            DrainSignalDescriptor(fd);
            sim.RequestStop();
        });
        QObject::connect(taken, &QObject::destroyed, [fd] { ::close(fd); });
    }
#endif
    return notifier;
}

} // namespace skerry
