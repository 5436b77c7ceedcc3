// The processor thread's run length and its published time.
#include "host/loop/runner.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace skerry::test {
namespace {

TEST(RunnerTest, RunLengthIsExactWhateverTheChunking) {
    // Lengths around the chunk sizes and the time-base thresholds.
    for (const uint64_t limit : {1ULL, 499ULL, 2666ULL, 19999ULL, 20000ULL, 20001ULL, 123457ULL}) {
        SCOPED_TRACE(limit);
        StationFixture f;
        ThreadedRunner runner(f.loop);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        ASSERT_TRUE(runner.Start(Pace::Max(), limit, [&] {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        }));
        runner.Release();
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done; });
        }
        runner.Stop();
        EXPECT_EQ(f.loop.counters().passes, limit);
        const StationTime t = runner.Time();
        EXPECT_EQ(t.passes, limit);
        EXPECT_EQ(t.slot, f.st.slotClock.slot);
        EXPECT_EQ(t.minute, f.st.slotClock.minute);
    }
}

TEST(RunnerTest, PacedRunLengthIsExact) {
    // Paced, the run ends at its length too, wherever that falls among the quiet passes.
    for (const uint64_t limit : {1ULL, 2666ULL, 123457ULL, 1000001ULL}) {
        SCOPED_TRACE(limit);
        StationFixture f;
        ThreadedRunner runner(f.loop);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        ASSERT_TRUE(runner.Start(Pace::Factor(500000), limit, [&] {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        }));
        runner.Release();
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done; });
        }
        runner.Stop();
        EXPECT_EQ(f.loop.counters().passes, limit);
        EXPECT_EQ(runner.Time().passes, limit);
    }
}

// A post is taken at the pass the wall clock has reached when the thread wakes
// for it, never at an earlier one: station time as shown before the post has
// already gone by.
TEST(RunnerTest, APostIsTakenNoEarlierThanTheTimeShownWhenItWasMade) {
    StationFixture f;
    ThreadedRunner runner(f.loop);
    ASSERT_TRUE(runner.Start(Pace::Realtime(), std::nullopt, {}));
    runner.Release();
    for (int i = 0; i < 20; ++i) {
        std::mutex m;
        std::condition_variable cv;
        uint64_t takenAt = 0;
        const uint64_t shown = runner.Time().passes;
        f.loop.inbox().PostAction([&](Station&) {
            std::lock_guard lock(m);
            takenAt = f.loop.counters().passes + 1; // the pass that is starting
            cv.notify_all();
        });
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return takenAt != 0; }));
        EXPECT_GT(takenAt, shown) << "post " << i;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 7));
    }
    runner.Stop();
}

// At a slow pace the thread sleeps through long runs of quiet passes; the
// station time it shows follows the wall clock through them all the same.
TEST(RunnerTest, TimeFollowsTheWallClockWhileTheThreadSleeps) {
    StationFixture f;
    ThreadedRunner runner(f.loop);
    // Ten passes a millisecond: past the configuration load (a task run in every
    // pass) after 0.1 s; from then on a tick every 0.1 s.
    ASSERT_TRUE(runner.Start(Pace::Factor(0.1), std::nullopt, {}));
    runner.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int moved = 0;
    StationTime last = runner.Time();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const StationTime now = runner.Time();
        ASSERT_GE(now.passes, last.passes);
        moved += now.passes > last.passes ? 1 : 0;
        last = now;
    }
    runner.Stop();
    EXPECT_GE(moved, 20) << "the time shown moves between the thread's wake-ups";
    // Ticks that only count down run when the thread next wakes, at the latest for the slot tick.
    EXPECT_LE(last.passes, f.loop.counters().passes + PASSES_PER_SLOT);
}

TEST(RunnerTest, StopBeforeReleaseRunsNothing) {
    StationFixture f;
    ThreadedRunner runner(f.loop);
    ASSERT_TRUE(runner.Start(Pace::Max(), std::nullopt, {}));
    runner.Stop();
    EXPECT_EQ(f.loop.counters().passes, 0U);
    EXPECT_TRUE(f.host.ppOutput.empty()) << "not even the start steps' greeting";
}

} // namespace
} // namespace skerry::test
