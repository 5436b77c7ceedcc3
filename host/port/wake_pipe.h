// A wake-up that any thread may send to the event loop, the one that owns
// the port: a byte into a pipe whose read end a socket notifier watches. It
// needs no allocation on the sending side and never blocks it, so the
// processor thread may send it (the inbox's room listener does).
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace skerry {

class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // Event-loop thread. onWake runs there after one or more Signal() calls.
    // False, with the reason, when the pipe cannot be made.
    bool Open(std::function<void()> onWake, std::string& reason);
    bool IsOpen() const { return readFd_ >= 0; }
    // Any thread.
    void Signal();

private:
    void Drain();

    int readFd_ = -1;
    int writeFd_ = -1;
    std::function<void()> onWake_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace skerry
