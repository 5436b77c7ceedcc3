// SIGINT, SIGTERM and SIGHUP as an orderly stop request, delivered on the event loop.
#pragma once

#include <memory>

class QSocketNotifier;

namespace skerry {

class Simulator;

// Installs the handlers; the returned notifier must live as long as the event loop.
// Null if the self-pipe could not be made (the signals then keep their defaults).
std::unique_ptr<QSocketNotifier> WatchStopSignals(Simulator& sim);

} // namespace skerry
