// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP as an orderly stop request, delivered on the event loop.
#pragma once

#include <memory>

class QSocketNotifier;

namespace skerry {

class Simulator;

// Installs the handlers; the returned notifier must live as long as the event loop.
// Null if the self-pipe could not be made (the signals then keep their defaults).
// On Linux the stop signals are then blocked in the calling thread and in every
// thread it starts afterwards, and read from a descriptor: call it on the event
// loop's thread, before the station's threads start where the front end can.
std::unique_ptr<QSocketNotifier> WatchStopSignals(Simulator& sim);

} // namespace skerry
