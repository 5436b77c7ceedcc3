// SPDX-License-Identifier: MIT
#include "host/port/wake_pipe.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace skerry {

// The one pipe, made by the first wake-up that opens and closed with the
// last. Its members are added and removed on the event-loop thread; a
// sender only sets its own flag and writes a byte.
class WakePipe::Hub : public std::enable_shared_from_this<Hub> {
public:
    static std::shared_ptr<Hub> Join(WakePipe* member, std::string& reason) {
        std::lock_guard lock(registry_);
        std::shared_ptr<Hub> hub = current_.lock();
        if (!hub) {
            hub = std::shared_ptr<Hub>(new Hub);
            if (!hub->Make(reason)) {
                return nullptr;
            }
            current_ = hub;
        }
        std::lock_guard members(hub->mutex_);
        hub->members_.push_back(member);
        return hub;
    }

    ~Hub() {
        notifier_.reset();
        for (const int fd : {readFd_, writeFd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    void Leave(WakePipe* member) {
        std::lock_guard lock(mutex_);
        members_.erase(std::remove(members_.begin(), members_.end(), member), members_.end());
    }

    void Kick() {
        const char wake = 1;
        // A full pipe already holds a wake-up that has not been seen.
        (void)!::write(writeFd_, &wake, 1);
    }

private:
    Hub() = default;

    bool Make(std::string& reason) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            reason = std::strerror(errno);
            return false;
        }
        readFd_ = fds[0];
        writeFd_ = fds[1];
        notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { Drain(); });
        return true;
    }

    // The pipe is emptied before the flags are looked at: a signal that
    // comes after a flag was taken writes another byte, and so another round.
    void Drain() {
        // A handler may close the last member, and with it the hub.
        const std::shared_ptr<Hub> self = shared_from_this();
        std::array<char, 256> sink;
        while (::read(readFd_, sink.data(), sink.size()) > 0) {
        }
        std::vector<WakePipe*> woken;
        {
            std::lock_guard lock(mutex_);
            for (WakePipe* m : members_) {
                if (m->flagged_.exchange(false, std::memory_order_acq_rel)) {
                    woken.push_back(m);
                }
            }
        }
        // A wake-up's handler only arranges reads; it closes no other member.
        for (WakePipe* m : woken) {
            if (m->onWake_) {
                m->onWake_();
            }
        }
    }

    static inline std::mutex registry_;
    static inline std::weak_ptr<Hub> current_;

    int readFd_ = -1;
    int writeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::vector<WakePipe*> members_;
};

WakePipe::WakePipe() = default;

WakePipe::~WakePipe() {
    Close();
}

bool WakePipe::Open(std::function<void()> onWake, std::string& reason) {
    Close();
    onWake_ = std::move(onWake);
    hub_ = Hub::Join(this, reason);
    return hub_ != nullptr;
}

void WakePipe::Close() {
    if (hub_) {
        hub_->Leave(this);
        hub_.reset();
    }
    flagged_.store(false);
}

void WakePipe::Signal() {
    if (hub_ && !flagged_.exchange(true, std::memory_order_acq_rel)) {
        hub_->Kick();
    }
}

} // namespace skerry
