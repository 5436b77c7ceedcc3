// The processor thread: it runs the loop's start steps and then passes, in
// chunks, paced against the wall clock (realtime or a factor) or free-running,
// and publishes the station's time after every chunk.
#pragma once

#include "host/loop/pace.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace skerry {

class ProcessorLoop;

// How long a paced loop that is ahead of the wall clock sleeps: the seconds
// until its next chunk is due, but never more than limit. Whatever the pace,
// the result is a duration the clock can hold (a tiny factor puts the next
// chunk further away than nanoseconds in 64 bits reach); a due time already
// past, or not a number, gives no sleep.
std::chrono::steady_clock::duration PacedSleep(double secondsToDue,
                                               std::chrono::steady_clock::duration limit);

class ThreadedRunner {
public:
    explicit ThreadedRunner(ProcessorLoop& loop) : loop_(loop) {}
    ~ThreadedRunner() { Stop(); }
    ThreadedRunner(const ThreadedRunner&) = delete;
    ThreadedRunner& operator=(const ThreadedRunner&) = delete;

    // Creates the thread, which waits for Release() before its start steps.
    // False if the thread could not be created. onLimit is called on the
    // processor thread once limitPasses have run.
    bool Start(const Pace& pace, std::optional<uint64_t> limitPasses,
               std::function<void()> onLimit);
    // The shell's start-up is complete: the loop may begin.
    void Release();
    // Ends the loop after its current pass and joins the thread. Idempotent.
    void Stop();

    void SetPace(const Pace& pace);
    Pace pace() const;
    StationTime Time() const;

private:
    void Run();
    bool WaitForRelease();
    void Publish();

    ProcessorLoop& loop_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::optional<uint64_t> limit_;
    std::function<void()> onLimit_;

    std::mutex mutex_; // release flag and sleeps
    std::condition_variable wake_;
    bool released_ = false;

    mutable std::mutex paceMutex_;
    Pace pace_;
    std::atomic<uint32_t> paceGeneration_{0};

    // Station time as of the last chunk of passes, for other threads.
    mutable std::mutex timeMutex_;
    StationTime published_{};
};

} // namespace skerry
