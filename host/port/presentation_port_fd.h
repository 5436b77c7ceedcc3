// SPDX-License-Identifier: MIT
// Threads that move bytes between a file descriptor and the station's host
// side without ever making the processor thread wait: a reader that hands
// what arrives to a callback (and, paced, stops reading while the callback
// has no room), and a writer that drains a bounded queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace skerry {

class FdReader {
public:
    using DataHandler = std::function<void(const uint8_t* data, std::size_t length)>;
    // Takes the leading bytes it has room for and returns how many.
    using OfferHandler = std::function<std::size_t(const uint8_t* data, std::size_t length)>;

    FdReader() = default;
    ~FdReader() { Stop(); }
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;

    // Reads fd until Stop(), end of file or an error; onEnd (if any) is
    // called on the reader thread at end of file or error, not at Stop().
    bool Start(int fd, DataHandler onData, std::function<void()> onEnd = {});
    // As Start, but when onData takes fewer bytes than offered the reader
    // reads nothing more from fd until Resume(), and then offers the rest
    // again: whoever writes to fd is held back by its own flow control.
    bool StartPaced(int fd, OfferHandler onData, std::function<void()> onEnd = {});
    void Resume(); // any thread, also from inside onData
    void Stop();

private:
    void Run();
    void Wake();

    int fd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    OfferHandler onData_;
    std::function<void()> onEnd_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class FdWriter {
public:
    // Output beyond this much unsent data is dropped, as a line would lose it.
    static constexpr std::size_t QUEUE_LIMIT = 1 << 20;

    FdWriter() = default;
    ~FdWriter() { Stop(); }
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    bool Start(int fd);
    void Write(const uint8_t* data, std::size_t length); // any thread; never waits on fd
    // Sends what is queued (giving up after a second if the reader stalls) and joins.
    void Stop();

private:
    void Run();
    bool WriteAll(const std::vector<uint8_t>& data);

    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<uint8_t> queue_;
    bool stopping_ = false;
    std::atomic<bool> abandon_{false};
};

} // namespace skerry
