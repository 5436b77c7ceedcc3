// The fleet's threads: every index of a job runs once, the owner sees what
// the bodies wrote, and job after job follows without a lost wake-up.
#include "host/loop/worker_pool.h"

#include <gtest/gtest.h>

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
        EXPECT_LE(seen.size(), threads);
        EXPECT_TRUE(seen.contains(std::this_thread::get_id())) << "the owner takes its share";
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
