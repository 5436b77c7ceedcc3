// SPDX-License-Identifier: MIT
// The wake-ups the ports and the control channel take from other threads:
// a fleet of a thousand stations holds one pipe for all of them, and each
// signal wakes its own handler only.
#include "host/port/wake_pipe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace skerry {
namespace {

std::size_t OwnDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test_port";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until done holds, for at most ten seconds.
template <class Done> bool RunUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        App().processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

TEST(WakePipeTest, AThousandWakeUpsShareOnePipeAndEachWakesItsOwnHandler) {
    App();
    constexpr std::size_t COUNT = 1000;
    const std::size_t before = OwnDescriptors();
    std::vector<int> woken(COUNT, 0);
    std::vector<std::unique_ptr<WakePipe>> wakes;
    for (std::size_t i = 0; i < COUNT; ++i) {
        wakes.push_back(std::make_unique<WakePipe>());
        std::string reason;
        ASSERT_TRUE(wakes.back()->Open([&woken, i] { ++woken[i]; }, reason)) << reason;
    }
    EXPECT_EQ(OwnDescriptors(), before + 2) << "one pipe, its two ends";

    // Signals from another thread; two of one wake-up before the loop looks
    // are one wake.
    const std::vector<std::size_t> signalled = {0, 3, 500, 500, 999};
    std::thread([&] {
        for (const std::size_t i : signalled) {
            wakes[i]->Signal();
        }
    }).join();
    ASSERT_TRUE(RunUntil([&] { return woken[0] + woken[3] + woken[500] + woken[999] == 4; }));
    App().processEvents();
    for (std::size_t i = 0; i < COUNT; ++i) {
        const bool mine = i == 0 || i == 3 || i == 500 || i == 999;
        EXPECT_EQ(woken[i], mine ? 1 : 0) << i;
    }

    // One that closes hears nothing more; the others still do.
    wakes[3]->Close();
    wakes[4]->Signal();
    ASSERT_TRUE(RunUntil([&] { return woken[4] == 1; }));
    EXPECT_EQ(woken[3], 1);

    // The pipe goes with the last of them, and comes again with the next.
    wakes.clear();
    EXPECT_EQ(OwnDescriptors(), before);
    WakePipe again;
    bool heard = false;
    std::string reason;
    ASSERT_TRUE(again.Open([&heard] { heard = true; }, reason)) << reason;
    EXPECT_EQ(OwnDescriptors(), before + 2);
    again.Signal();
    EXPECT_TRUE(RunUntil([&heard] { return heard; }));
}

} // namespace
} // namespace skerry
