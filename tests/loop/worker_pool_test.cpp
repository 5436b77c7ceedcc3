// SPDX-License-Identifier: MIT
// The fleet's threads: every index of a job runs once, the owner sees what
// the bodies wrote, job after job follows without a lost wake-up, and the
// helpers run beside the owner.
#include "host/loop/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace skerry::test {
namespace {

TEST(WorkerPool, EveryIndexOfEveryJobRunsOnceAndItsWritesAreSeen) {
    for (const unsigned threads : {1u, 2u, 5u}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.Threads(), threads);
        std::vector<int> runs(257, 0);
        std::set<std::thread::id> seen;
        std::mutex m;
        for (int job = 1; job <= 2000; ++job) {
            const std::size_t count = static_cast<std::size_t>(job % 257) + 1;
            pool.ForEach(count, [&](std::size_t i) {
                ++runs[i]; // each index belongs to one thread in a job
                if (job % 100 == 0) {
                    std::lock_guard lock(m);
                    seen.insert(std::this_thread::get_id());
                }
            });
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(runs[i], 1) << "job " << job << " index " << i;
                runs[i] = 0;
            }
        }
        // Which thread takes which index, and whether the owner takes any
        // (the helpers may have taken them all before it looks), is the
        // scheduler's affair; no more threads than the pool has run bodies.
        EXPECT_LE(seen.size(), threads);
    }
}

// A job of as many indices as threads, each body held until all have
// started: it completes only if every helper runs beside the owner. A pool
// that left its helpers asleep, or ran every body on one thread, would keep
// the bodies waiting; the wait is bounded, so that shows as a failure.
TEST(WorkerPool, EveryThreadRunsABodyAtOnceWhenTheBodiesWaitForEachOther) {
    for (const unsigned threads : {2u, 5u}) {
        WorkerPool pool(threads);
        for (int job = 0; job < 50; ++job) {
            std::mutex m;
            std::condition_variable cv;
            std::size_t started = 0;
            std::set<std::thread::id> ran;
            bool allMet = true;
            pool.ForEach(threads, [&](std::size_t) {
                std::unique_lock lock(m);
                ran.insert(std::this_thread::get_id());
                ++started;
                cv.notify_all();
                if (!cv.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return started == threads; })) {
                    allMet = false;
                }
            });
            ASSERT_TRUE(allMet) << threads << " threads, job " << job << ": " << started
                                << " bodies started";
            EXPECT_EQ(ran.size(), threads);
        }
    }
}

TEST(WorkerPool, OneThreadRunsTheIndicesInOrderOnItsOwner) {
    WorkerPool pool(1);
    const auto owner = std::this_thread::get_id();
    std::vector<std::size_t> order;
    pool.ForEach(5, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

} // namespace
} // namespace skerry::test
