// SPDX-License-Identifier: MIT
// How long the paced processor thread sleeps while it is ahead of the wall
// clock, at every pace the command line accepts and far beyond.
#include "host/loop/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace skerry {
namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

TEST(PacedSleepTest, SleepsUntilDueButNeverPastTheLimit) {
    constexpr Duration LIMIT = 50ms;
    const struct {
        double seconds;
        Duration sleep;
    } cases[] = {
        {0.002, 2ms},
        {0.05, LIMIT},
        {5.0, LIMIT},
        // At a factor of 1e-13 the next chunk is 5e10 s away: 5e19 ns, beyond
        // what 64 bits of nanoseconds hold.
        {5e10, LIMIT},
        {1e300, LIMIT},
        {std::numeric_limits<double>::infinity(), LIMIT},
        {0.0, Duration::zero()},
        {-3.0, Duration::zero()},
        {-1e300, Duration::zero()},
        {std::numeric_limits<double>::quiet_NaN(), Duration::zero()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(PacedSleep(c.seconds, LIMIT), c.sleep);
    }
}

} // namespace
} // namespace skerry
