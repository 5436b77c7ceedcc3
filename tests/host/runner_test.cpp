// The processor thread's run length and its published time.
#include "host/loop/runner.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
