// SPDX-License-Identifier: MIT
// A wake-up that any thread may send to the event loop, the one that owns
// the ports and servers: a flag of its own, and a byte into a pipe whose read
// end a socket notifier watches. Every wake-up of the process shares that one
// pipe, so a fleet of a thousand stations holds two descriptors for all their
// wake-ups, not two a station. Sending needs no allocation and never blocks,
// so the processor thread and the stations' workers may send (the inbox's
// room listener does).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace skerry {

class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // Event-loop thread. onWake runs there after one or more Signal() calls.
    // False, with the reason, when the shared pipe cannot be made.
    bool Open(std::function<void()> onWake, std::string& reason);
    // Event-loop thread; no Signal() may be under way or follow.
    void Close();
    bool IsOpen() const { return hub_ != nullptr; }
    // Any thread, while open.
    void Signal();

private:
    class Hub;
    friend class Hub;

    std::shared_ptr<Hub> hub_;
    std::atomic<bool> flagged_{false};
    std::function<void()> onWake_;
};

} // namespace skerry
