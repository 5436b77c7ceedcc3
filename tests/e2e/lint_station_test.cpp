// SPDX-License-Identifier: MIT
// Lint's schedule warnings against the station itself: a file goes through
// lint and through a station on the simulator's host (a StationUnit, stepped
// here), and the bursts the station keys are counted.
#include "host/devices/utc_clock.h"
#include "host/notify/notifier.h"
#include "host/station/station_unit.h"
#include "kernel/slot_clock.h"
#include "kernel/station.h"
#include "operator/config_file.h"
#include "operator/config_lint.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

namespace skerry::op {
namespace {

constexpr uint64_t PASSES_PER_MINUTE = 60ull * PASSES_PER_SECOND;

constexpr int HOURS = 4;
constexpr uint64_t PASSES_PER_HOUR = 60 * PASSES_PER_MINUTE;

// The frame slots in which the station keys a burst built for that slot, in
// every hour but the first (which the boot takes part of). A burst keyed
// without being built is the last one again, not the slot's report. The slot
// clock's preparation of a burst is seen as its frame build made ready.
std::vector<uint32_t> FreshBursts(const StationConfig& config) {
    test::ScratchDir dir{"skerry-lint"};
    const auto image = dir / "AT24C16.DAT";
    {
        std::vector<char> bytes(EEPROM_BYTES, 0);
        std::memcpy(bytes.data(), &config, sizeof config);
        std::ofstream(image, std::ios::binary).write(bytes.data(), EEPROM_BYTES);
    }
    StderrNotifier notifier;
    test::PpRecorder pp;
    FixedUtcClock utc{UtcTime{2024, 6, 1, 0, 0, 0}};
    StationUnit unit(test::SteppedSetup(image), notifier, utc,
                     StationWiring{"", false, false, &pp});
    unit.OpenImage();
    unit.StartStepped();
    std::vector<uint32_t> fresh;
    const SlotClock& clock = unit.st.slotClock;
    const auto keyed = [&] { return unit.st.regs.SampleTimerRun(); };
    const auto building = [&] { return unit.st.tasks.slots[TASK_TX_BUILD].state == READY; };
    bool wasKeyed = false;
    bool wasBuilding = false;
    uint32_t preparedTarget = UINT32_MAX; // the burst prepared last: its slot and tick
    uint32_t preparedAtTick = 0;
    const uint64_t end = HOURS * PASSES_PER_HOUR;
    while (unit.loop.counters().passes < end) {
        const bool changed =
            unit.loop.RunUntil([&] { return keyed() != wasKeyed || building() != wasBuilding; },
                               end - unit.loop.counters().passes);
        if (!changed) {
            break;
        }
        if (building() && !wasBuilding) {
            preparedTarget = clock.targetSlot;
            preparedAtTick = clock.ticks;
        }
        wasBuilding = building();
        if (keyed() && !wasKeyed && unit.loop.counters().passes > PASSES_PER_HOUR &&
            preparedTarget == clock.frameSlot && clock.ticks - preparedAtTick < SLOTS_PER_MINUTE) {
            fresh.push_back(clock.frameSlot);
        }
        wasKeyed = keyed();
    }
    return fresh;
}

struct Case {
    const char* name;
    std::string schedule; // [[schedule]] tables, message 21 throughout
    std::size_t missedTables;
};

std::string Entry(const std::string& minute, int slot, const std::string& wake) {
    return "[[schedule]]\nminute = " + minute +
           "\nmessage = 21\nchannel = \"A\"\nslot = " + std::to_string(slot) + "\n" + wake + "\n";
}

std::string Every(int wake, int slot) {
    return Entry("\"all\"", slot, "wake_slot = " + std::to_string(wake));
}

// Each case's tables are on lines of their own, so a warning's line names its
// table; lint must warn about exactly the tables some of whose reports the
// station does not send, freshly built, in their slots.
TEST(LintStation, WarnsOfExactlyTheEntriesWhoseReportsTheStationDoesNotSend) {
    const Case cases[] = {
        // The receiver's wake-up against the report's slot, around the figures
        // lint gives: 112 slots to run, the burst built 2 slots earlier.
        {"gap 60", Every(0, 60), 1},
        {"gap 111", Every(0, 111), 1},
        {"gap 112", Every(0, 112), 1},
        {"gap 113", Every(0, 113), 1},
        {"gap 114", Every(0, 114), 0},
        {"gap 113 late in the minute", Every(1000, 1113), 1},
        {"gap 114 late in the minute", Every(1000, 1114), 0},
        // Every other minute too close: the even minutes go out all the same.
        {"odd minutes too close",
         Entry("\"even\"", 1500, "wake_slot = 1000") + Entry("\"odd\"", 1100, "wake_slot = 1000"),
         1},
        // Woken in the minute before: 120 slots is enough, 110 is not.
        {"woken the minute before",
         Entry("4", 20, "wake_frame_slot = 8900") + Entry("8", 10, "wake_frame_slot = 17900"), 1},
        // A wake slot while the burst before is on the air finds the receiver
        // still on; the next entry is never woken.
        {"wake during the burst before",
         Entry("2", 1500, "wake_slot = 0") + Entry("3", 1500, "wake_frame_slot = 6001"), 1},
        {"wake after the burst before",
         Entry("2", 1500, "wake_slot = 0") + Entry("3", 1500, "wake_frame_slot = 6002"), 0},
        // Slots 0 and 1 are built in the minute before, which never happens.
        {"slot 0 and slot 2",
         Entry("2", 0, "wake_frame_slot = 4300") + Entry("5", 2, "wake_frame_slot = 11050"), 1},
        // Two bursts one slot apart on one channel (which, one entry to a
        // minute, is slot 0 after the minute before's last slot).
        {"bursts overlap",
         Entry("2", 2249, "wake_slot = 0") + Entry("3", 0, "wake_frame_slot = 6000"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigLoad load =
            ParseConfig("mmsi = 992351234\n" + c.schedule, "t.toml", Target::Line);
        ASSERT_TRUE(load.file) << load.problems[0].Text();
        std::set<uint32_t> warned;
        for (const ConfigProblem& p : LintConfig(*load.file)) {
            warned.insert(p.line);
        }
        StationConfig record{};
        ApplyConfig(*load.file, record);
        const std::vector<uint32_t> fresh = FreshBursts(record);
        std::set<uint32_t> missing;
        for (std::size_t m = 0; m < SCHEDULE_ENTRIES; ++m) {
            const ScheduleEntry& e = record.schedule[m];
            if (e.channel == 0) {
                continue;
            }
            const auto target = static_cast<uint32_t>(m * SLOTS_PER_MINUTE + e.slotOffset);
            if (std::count(fresh.begin(), fresh.end(), target) != HOURS - 1) {
                missing.insert(load.file->scheduleLine[m]);
            }
        }
        EXPECT_EQ(warned, missing) << "lines lint warns about, and lines whose reports are missed";
        EXPECT_EQ(missing.size(), c.missedTables);
    }
}

} // namespace
} // namespace skerry::op
