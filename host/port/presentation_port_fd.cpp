// SPDX-License-Identifier: MIT
#include "host/port/presentation_port_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace skerry {

namespace {

// Each read takes what a serial driver would hand over at one event.
constexpr std::size_t READ_CHUNK = 80;
constexpr int POLL_MS = 100;
constexpr auto FLUSH_GRACE = std::chrono::seconds(1);

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

bool FdReader::Start(int fd, DataHandler onData, std::function<void()> onEnd) {
    return StartPaced(
        fd,
        [onData = std::move(onData)](const uint8_t* d, std::size_t n) {
            onData(d, n);
            return n;
        },
        std::move(onEnd));
}

bool FdReader::StartPaced(int fd, OfferHandler onData, std::function<void()> onEnd) {
    Stop();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return false;
    }
    for (const int p : pipeFds) {
        ::fcntl(p, F_SETFD, FD_CLOEXEC);
        ::fcntl(p, F_SETFL, O_NONBLOCK);
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    fd_ = fd;
    onData_ = std::move(onData);
    onEnd_ = std::move(onEnd);
    stopping_.store(false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FdReader::Wake() {
    const char wake = 1;
    // A full pipe already holds a wake-up the reader has not seen.
    (void)!::write(wakeWrite_, &wake, 1);
}

void FdReader::Resume() {
    if (wakeWrite_ >= 0) {
        Wake();
    }
}

void FdReader::Stop() {
    if (thread_.joinable()) {
        stopping_.store(true);
        Wake();
        thread_.join();
    }
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
    fd_ = -1;
}

void FdReader::Run() {
    std::array<uint8_t, READ_CHUNK> buffer;
    std::size_t from = 0; // buffer[from, to) was read but not yet taken
    std::size_t to = 0;
    for (;;) {
        const bool held = from < to;
        // While bytes are held, fd is left out of the poll (a negative fd is ignored).
        std::array<pollfd, 2> fds{{{held ? -1 : fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents != 0) {
            std::array<char, 64> sink;
            while (::read(wakeRead_, sink.data(), sink.size()) > 0) {
            }
            if (stopping_.load()) {
                return; // Stop(): not an end of input
            }
            if (held) {
                from += onData_(buffer.data() + from, to - from);
            }
            continue;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            from = onData_(buffer.data(), static_cast<std::size_t>(n));
            to = static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        break; // end of file or a read error
    }
    if (onEnd_) {
        onEnd_();
    }
}

bool FdWriter::Start(int fd) {
    Stop();
    fd_ = fd;
    stopping_ = false;
    abandon_.store(false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FdWriter::Write(const uint8_t* data, std::size_t length) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !thread_.joinable() || queue_.size() + length > QUEUE_LIMIT) {
            return;
        }
        queue_.insert(queue_.end(), data, data + length);
    }
    wake_.notify_one();
}

void FdWriter::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The writer gets a moment to send what is queued; a reader that never
    // drains its end must not hold up the shut-down.
    std::thread watchdog([this] {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, FLUSH_GRACE, [this] { return fd_ < 0; })) {
            abandon_.store(true);
        }
    });
    thread_.join();
    {
        std::lock_guard lock(mutex_);
        fd_ = -1;
    }
    wake_.notify_all();
    watchdog.join();
    queue_.clear();
}

void FdWriter::Run() {
    for (;;) {
        std::vector<uint8_t> data;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return; // stopping, and everything sent
            }
            data.swap(queue_);
        }
        if (!WriteAll(data)) {
            return;
        }
    }
}

bool FdWriter::WriteAll(const std::vector<uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (abandon_.load()) {
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, POLL_MS);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return false;
        }
        // A pipe that polls writable takes PIPE_BUF bytes without blocking.
        const std::size_t chunk = std::min<std::size_t>(data.size() - done, PIPE_BUF);
        const ssize_t n = ::write(fd_, data.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace skerry
