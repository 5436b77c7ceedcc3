#include "host/loop/runner.h"

#include "host/loop/processor_loop.h"
#include "kernel/station.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace skerry {

namespace {

using Clock = std::chrono::steady_clock;

// Free-running chunks are long enough to hide the bookkeeping and short
// enough that a stop or a pace change is seen within a few milliseconds.
constexpr uint64_t MAX_CHUNK = 20000;
// A paced loop wakes at least every 5 ms of station time, so station time
// trails the wall clock by less than that.
constexpr uint64_t PACED_CHUNK = 500;
// Waking more often than this costs CPU without making pacing any closer.
constexpr double MIN_SLEEP_SECONDS = 0.001;
// A lag from a busy host is caught up at full speed (a second of station time
// takes well under a millisecond), so station time keeps following the wall
// clock. Only a host that was away this long (suspended, stopped in a
// debugger) gives the time up instead of racing through it.
constexpr double MAX_LAG_SECONDS = 60.0;
// Sleeps are cut short so that Stop() and pace changes never wait long.
constexpr auto MAX_SLEEP = std::chrono::milliseconds(50);

void LowerThreadPriority() {
#ifdef __linux__
    // Only this thread: nice applies per thread on Linux.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, 19);
#endif
}

} // namespace

Clock::duration PacedSleep(double secondsToDue, Clock::duration limit) {
    if (!(secondsToDue > 0)) {
        return Clock::duration::zero();
    }
    const std::chrono::duration<double> due(secondsToDue);
    if (due >= limit) {
        return limit;
    }
    return std::chrono::duration_cast<Clock::duration>(due);
}

double StationTime::Seconds() const {
    return static_cast<double>(passes) / PASSES_PER_SECOND;
}

ThreadedRunner::ThreadedRunner(std::vector<ProcessorLoop*> loops, unsigned threads)
    : loops_(std::move(loops)), pool_(static_cast<unsigned>(std::clamp<std::size_t>(
                                    threads, 1, std::max<std::size_t>(loops_.size(), 1)))),
      published_(loops_.size()) {}

uint64_t ThreadedRunner::Passes() const {
    return loops_.front()->counters().passes;
}

void ThreadedRunner::RunSlice(uint64_t passes) {
    if (loops_.size() == 1) {
        loops_.front()->RunPasses(passes);
    } else {
        pool_.ForEach(loops_.size(), [&](std::size_t i) { loops_[i]->RunPasses(passes); });
    }
    if (sliceEnd_) {
        sliceEnd_(Passes(), false);
    }
}

bool ThreadedRunner::Start(const Pace& pace, std::optional<uint64_t> limitPasses,
                           std::function<void()> onLimit) {
    if (thread_.joinable()) {
        return true;
    }
    SetPace(pace);
    limit_ = limitPasses;
    onLimit_ = std::move(onLimit);
    running_.store(true);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void ThreadedRunner::Release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    wake_.notify_all();
}

void ThreadedRunner::Stop() {
    {
        std::lock_guard lock(mutex_);
        running_.store(false);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ThreadedRunner::SetPace(const Pace& pace) {
    {
        std::lock_guard lock(paceMutex_);
        pace_ = pace;
    }
    paceGeneration_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
}

Pace ThreadedRunner::pace() const {
    std::lock_guard lock(paceMutex_);
    return pace_;
}

StationTime ThreadedRunner::Time(std::size_t station) const {
    std::lock_guard lock(timeMutex_);
    return station < published_.size() ? published_[station] : StationTime{};
}

void ThreadedRunner::Publish() {
    std::lock_guard lock(timeMutex_);
    for (std::size_t i = 0; i < loops_.size(); ++i) {
        const Station& st = loops_[i]->station();
        StationTime& t = published_[i];
        t.passes = loops_[i]->counters().passes;
        t.minute = st.slotClock.minute;
        t.slot = st.slotClock.slot;
        t.mode = st.slotClock.mode;
    }
}

bool ThreadedRunner::WaitForRelease() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return released_ || !running_.load(); });
    return running_.load();
}

void ThreadedRunner::Run() {
    LowerThreadPriority();
    if (!WaitForRelease()) {
        return;
    }
    for (ProcessorLoop* loop : loops_) {
        loop->Start();
    }
    Publish();

    uint32_t generation = paceGeneration_.load(std::memory_order_acquire);
    Pace pace = this->pace();
    auto baseWall = Clock::now();
    uint64_t basePasses = Passes();

    while (running_.load(std::memory_order_relaxed)) {
        const uint64_t passes = Passes();
        if (paceGeneration_.load(std::memory_order_acquire) != generation) {
            generation = paceGeneration_.load(std::memory_order_acquire);
            pace = this->pace();
            baseWall = Clock::now();
            basePasses = passes;
        }
        uint64_t budget = MAX_CHUNK;
        if (limit_) {
            if (passes >= *limit_) {
                if (sliceEnd_) {
                    sliceEnd_(passes, true);
                }
                if (onLimit_) {
                    onLimit_();
                }
                return;
            }
            budget = std::min(budget, *limit_ - passes);
        }
        if (pace.mode != Pace::Mode::Max) {
            const double rate = PASSES_PER_SECOND * pace.factor; // passes per wall second
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - baseWall).count();
            const auto due = basePasses + static_cast<uint64_t>(elapsed * rate);
            if (due <= passes) {
                const double step =
                    std::max(static_cast<double>(PACED_CHUNK), rate * MIN_SLEEP_SECONDS);
                const double wakeSeconds = (static_cast<double>(passes - basePasses) + step) / rate;
                std::unique_lock lock(mutex_);
                wake_.wait_until(lock, now + PacedSleep(wakeSeconds - elapsed, MAX_SLEEP), [&] {
                    return !running_.load() ||
                           paceGeneration_.load(std::memory_order_acquire) != generation;
                });
                continue;
            }
            if (static_cast<double>(due - passes) > rate * MAX_LAG_SECONDS) {
                baseWall = now;
                basePasses = passes;
            }
            budget = std::min(budget, std::max<uint64_t>(due - passes, 1));
        }
        RunSlice(budget);
        Publish();
    }
}

} // namespace skerry
