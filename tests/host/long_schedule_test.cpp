// SPDX-License-Identifier: MIT
// Schedules over many station hours: a station on the simulator's host, its
// configuration loaded from an EEPROM image, its receiver on a fixed UTC,
// run by the processor loop (its quiet passes counted in one step).
// Every scheduled report must go out once, in its own minute and slot of
// true UTC, and every burst must be reported once.
#include "host/devices/utc_clock.h"
#include "host/notify/notifier.h"
#include "host/panel/panel_ids.h"
#include "host/station/station_unit.h"
#include "kernel/station.h"
#include "tests/support/sim_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace skerry::test {
namespace {

constexpr uint64_t PASSES_PER_MINUTE = 60ull * PASSES_PER_SECOND;
constexpr uint64_t PASSES_PER_HOUR = 60 * PASSES_PER_MINUTE;
// The simulated receiver takes its UTC (here 00:00:00) at its fourth second.
constexpr uint64_t UTC_ZERO_PASS = 4 * PASSES_PER_SECOND;
constexpr double BOOT_END_SECONDS = 116.0; // 4500 slots after the start, in UTC

std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// A report every `every` minutes (from minute 0), keyed at `offset` and woken
// `wake` slots from the start of its minute (negative: in the minute before).
struct Plan {
    int every;
    int32_t wake;
    uint16_t offset;
};

std::string Name(const Plan& p) {
    return "Every" + std::to_string(p.every) + "Wake" + (p.wake < 0 ? "Minus" : "") +
           std::to_string(p.wake < 0 ? -p.wake : p.wake) + "Offset" + std::to_string(p.offset);
}

void PrintTo(const Plan& p, std::ostream* os) {
    *os << Name(p);
}

bool Scheduled(const Plan& p, uint32_t minute) {
    return minute % static_cast<uint32_t>(p.every) == 0;
}

StationConfig Configure(const Plan& p) {
    StationConfig c{};
    c.mmsi = 992351234;
    for (uint32_t m = 0; m < 60; ++m) {
        const auto wake = static_cast<int32_t>(
            (static_cast<int64_t>(m) * SLOTS_PER_MINUTE + p.wake + SLOTS_PER_FRAME) %
            SLOTS_PER_FRAME);
        const uint8_t channel =
            Scheduled(p, m) ? static_cast<uint8_t>(1 + m / static_cast<uint32_t>(p.every) % 2) : 0;
        c.schedule[m] = ScheduleEntry{21, channel, p.offset, wake, wake};
    }
    return c;
}

// One station as the program builds it, its image written before it starts.
struct SimStation {
    std::filesystem::path eepromPath;
    StderrNotifier notifier;
    test::PpRecorder pp;
    FixedUtcClock utc{UtcTime{2024, 6, 1, 0, 0, 0}};
    StationUnit unit;
    Station& st = unit.st;
    ProcessorLoop& loop = unit.loop;

    SimStation(const StationConfig& config, const std::string& tag)
        : eepromPath(std::filesystem::temp_directory_path() /
                     ("long_schedule_" + tag + "_" +
                      std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".DAT")),
          unit(WriteImage(eepromPath, config), notifier, utc,
               StationWiring{"", false, false, &pp}) {
        unit.OpenImage();
    }
    ~SimStation() {
        unit.eeprom.EepromClose();
        std::filesystem::remove(eepromPath);
    }

    static StationSetup WriteImage(const std::filesystem::path& path, const StationConfig& config) {
        std::vector<char> image(2048, 0);
        std::memcpy(image.data(), &config, sizeof config);
        std::ofstream(path, std::ios::binary).write(image.data(), 2048);
        return test::SteppedSetup(path);
    }
};

struct Burst {
    uint64_t pass;
    uint32_t frameSlot; // the clock's slot when keyed
};

// UTC slot of the hour-long frame, as a real number, at the end of a pass.
double TrueFrameSlot(uint64_t pass) {
    const double seconds = static_cast<double>(pass - UTC_ZERO_PASS) / PASSES_PER_SECOND;
    return seconds * 37.5;
}

// Runs the loop to pass `end`, calling look() after every pass in which the
// slot clock ticked or the transmitter was keyed or released.
template <typename Look> void RunTo(SimStation& s, ProcessorLoop& loop, uint64_t end, Look look) {
    const SlotClock& clock = s.st.slotClock;
    uint32_t ticks = clock.ticks;
    bool keyed = s.st.regs.SampleTimerRun();
    while (loop.counters().passes < end) {
        const bool changed = loop.RunUntil(
            [&] { return clock.ticks != ticks || s.st.regs.SampleTimerRun() != keyed; },
            end - loop.counters().passes);
        if (!changed) {
            return;
        }
        ticks = clock.ticks;
        keyed = s.st.regs.SampleTimerRun();
        look();
    }
}

std::vector<Burst> RunHours(SimStation& s, ProcessorLoop& loop, int hours) {
    std::vector<Burst> bursts;
    bool wasKeyed = false;
    s.unit.StartStepped();
    RunTo(s, loop, UTC_ZERO_PASS + static_cast<uint64_t>(hours) * PASSES_PER_HOUR, [&] {
        const bool keyed = s.st.regs.SampleTimerRun();
        if (keyed && !wasKeyed) {
            bursts.push_back({loop.counters().passes, s.st.slotClock.frameSlot});
        }
        wasKeyed = keyed;
    });
    return bursts;
}

// An hour with the receiver off leaves the free-running clock (2666 passes a
// slot, 2250 slots a minute) about half a minute of slots ahead of UTC. The
// wake slot wakes the receiver early, its first sentences pull the clock back,
// and the wake slot comes round again with the receiver on: the burst must
// still follow.
TEST(WakeSlotTest, AWakeSlotTickedTwiceStillLeadsToTheBurst) {
    const Plan plan{60, 0, 1500};
    SimStation s(Configure(plan), "twice");
    ProcessorLoop& loop = s.loop;
    SlotClock& clock = s.st.slotClock;
    std::vector<uint64_t> wakeTicks;
    std::vector<uint32_t> keyed;
    bool wasKeyed = false;
    uint32_t ticks = clock.ticks;
    s.unit.StartStepped();
    RunTo(s, loop, UTC_ZERO_PASS + PASSES_PER_HOUR + 2 * PASSES_PER_MINUTE, [&] {
        const bool ticked = clock.ticks != ticks;
        ticks = clock.ticks;
        if (ticked && clock.frameSlot == 0 && clock.mode != BOOT_MODE) {
            wakeTicks.push_back(loop.counters().passes);
        }
        const bool isKeyed = s.st.regs.SampleTimerRun();
        if (isKeyed && !wasKeyed) {
            keyed.push_back(clock.frameSlot);
        }
        wasKeyed = isKeyed;
    });
    ASSERT_EQ(wakeTicks.size(), 2u);
    const double first = TrueFrameSlot(wakeTicks[0]) - SLOTS_PER_FRAME;
    const double second = TrueFrameSlot(wakeTicks[1]) - SLOTS_PER_FRAME;
    EXPECT_LT(first, -20.0) << "the clock ran ahead by more than twenty slots";
    EXPECT_GT(second, -1.0);
    EXPECT_LT(second, 2.0) << "ticked again once re-aligned";
    EXPECT_EQ(keyed, std::vector<uint32_t>{1500});
    EXPECT_EQ(clock.mode, SUSPEND_MODE) << "back to sleep after the burst";
}

class LongSchedule : public ::testing::TestWithParam<Plan> {};

TEST_P(LongSchedule, EveryScheduledReportGoesOutOnceInItsMinuteAndSlot) {
    const Plan plan = GetParam();
    constexpr int HOURS = 6;
    SimStation s(Configure(plan), Name(plan));
    ProcessorLoop& loop = s.loop;
    const std::vector<Burst> bursts = RunHours(s, loop, HOURS);

    // The minutes whose wake-up comes after the boot, counted from UTC 00:00.
    std::vector<uint64_t> expected;
    for (uint64_t k = 0; k < HOURS * 60ull; ++k) {
        const double wakeSeconds = 60.0 * static_cast<double>(k) + plan.wake / 37.5;
        if (Scheduled(plan, static_cast<uint32_t>(k % 60)) && wakeSeconds > BOOT_END_SECONDS) {
            expected.push_back(k * SLOTS_PER_MINUTE + plan.offset);
        }
    }
    ASSERT_EQ(bursts.size(), expected.size());
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        SCOPED_TRACE("burst " + std::to_string(i) + " due at UTC slot " +
                     std::to_string(expected[i]));
        EXPECT_EQ(bursts[i].frameSlot, expected[i] % SLOTS_PER_FRAME);
        // Keyed in its own slot of true time: the clock is re-aligned every two
        // seconds, a slot tick after the sentence that re-aligns it.
        const double late = TrueFrameSlot(bursts[i].pass) - static_cast<double>(expected[i]);
        EXPECT_GE(late, 0.0);
        EXPECT_LT(late, 2.0);
    }
    EXPECT_EQ(Count(s.pp.text, "!AIVDO,2,1,"), bursts.size()) << "one report per burst";
    EXPECT_EQ(Count(s.pp.text, "!AIVDO,2,2,"), bursts.size());
}

INSTANTIATE_TEST_SUITE_P(Schedules, LongSchedule,
                         ::testing::Values(
                             // Woken at the minute's first slot, as the demonstration station is.
                             Plan{1, 0, 1500}, Plan{3, 0, 1500}, Plan{6, 0, 1500},
                             Plan{20, 0, 1500}, Plan{60, 0, 1500},
                             // Woken later in the minute; the slot two ahead of the target (1500)
                             // is one the clock's re-alignment can make it process twice.
                             Plan{1, 1000, 1502}, Plan{3, 1000, 1502}, Plan{6, 1000, 1502},
                             Plan{20, 1000, 1502}, Plan{60, 1000, 1502},
                             // Woken in the minute before, keyed early in its own.
                             Plan{1, -450, 302}, Plan{3, -450, 302}, Plan{6, -450, 302},
                             Plan{20, -450, 302}, Plan{60, -450, 302}),
                         [](const auto& test) { return Name(test.param); });

} // namespace
} // namespace skerry::test
