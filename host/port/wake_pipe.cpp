#include "host/port/wake_pipe.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace skerry {

WakePipe::WakePipe() = default;

WakePipe::~WakePipe() {
    notifier_.reset();
    for (const int fd : {readFd_, writeFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool WakePipe::Open(std::function<void()> onWake, std::string& reason) {
    int fds[2];
    if (::pipe(fds) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    onWake_ = std::move(onWake);
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
    return true;
}

void WakePipe::Signal() {
    if (writeFd_ < 0) {
        return;
    }
    const char wake = 1;
    // A full pipe already holds a wake-up that has not been seen.
    (void)!::write(writeFd_, &wake, 1);
}

void WakePipe::Drain() {
    std::array<char, 64> sink;
    while (::read(readFd_, sink.data(), sink.size()) > 0) {
    }
    if (onWake_) {
        onWake_();
    }
}

} // namespace skerry
