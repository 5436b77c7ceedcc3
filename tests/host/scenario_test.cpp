// SPDX-License-Identifier: MIT
// Whole-station scenarios: a fresh station on the simulator's host, its
// simulated receiver on a fixed clock, configured through the presentation
// port the way an operator's PC would, and judged by what comes back out of
// that port and what the panel shows.
#include "host/panel/panel_ids.h"
#include "kernel/station.h"
#include "tests/support/sim_rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace skerry {
namespace {

using test::PpRecorder;
using test::SimRig;

constexpr uint64_t PASSES_PER_BOOT = 4600ull * PASSES_PER_SLOT;
constexpr uint64_t PASSES_PER_MINUTE = 60ull * PASSES_PER_SECOND;
constexpr int32_t MMSI = 992351234;

std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The payload bits of the last complete report in the recorded output.
std::vector<uint8_t> LastReportBits(const std::string& out, char* channel) {
    std::vector<std::string> fragments;
    std::size_t at = out.rfind("!AIVDO,2,1,");
    if (at == std::string::npos) {
        return {};
    }
    for (int part = 0; part < 2; ++part) {
        const std::size_t end = out.find('\r', at);
        fragments.push_back(out.substr(at, end - at));
        at = out.find("!AIVDO,2,2,", end);
        if (part == 0 && at == std::string::npos) {
            return {};
        }
    }
    std::vector<uint8_t> bits;
    for (const std::string& s : fragments) {
        // !AIVDO,2,n,seq,channel,payload,fill*hh
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma = s.find(','); comma != std::string::npos;
             comma = s.find(',', start)) {
            fields.push_back(s.substr(start, comma - start));
            start = comma + 1;
        }
        fields.push_back(s.substr(start));
        if (fields.size() < 7) {
            return {};
        }
        *channel = fields[4].empty() ? '?' : fields[4][0];
        for (char c : fields[5]) {
            int v = c - 48;
            if (v > 40) {
                v -= 8;
            }
            for (int b = 5; b >= 0; --b) {
                bits.push_back(static_cast<uint8_t>((v >> b) & 1));
            }
        }
    }
    return bits;
}

uint32_t Field(const std::vector<uint8_t>& bits, std::size_t first, std::size_t width) {
    uint32_t v = 0;
    for (std::size_t i = first; i < first + width && i < bits.size(); ++i) {
        v = v << 1 | bits[i];
    }
    return v;
}

class Scenario : public ::testing::Test {
protected:
    SimRig rig;
    PanelModel& panel = rig.panel;
    PpRecorder& pp = rig.pp;
    Station& st = rig.st;
    SimulatedEpfd& epfd = rig.epfd;
    ProcessorLoop& loop = rig.loop;
    SlotClock& clock = st.slotClock;

    void SetUp() override {
        rig.Start();
        // The stored configuration (an empty image here) is loaded first; an
        // operator's sentences sent before it had finished would be overwritten.
        ASSERT_TRUE(
            loop.RunUntil([&] { return st.tasks.slots[TASK_CONFIG_LOAD].state != READY; }, 100000));
    }

    void Send(const std::string& sentence) {
        const std::string line = sentence + "\r\n";
        loop.inbox().PostPpBytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    }

    bool Keyed() const { return st.regs.SampleTimerRun(); }

    void BootToSuspend() {
        ASSERT_TRUE(loop.RunUntil([&] { return clock.mode == SUSPEND_MODE; }, PASSES_PER_BOOT));
    }

    // A message 21 on channel A in the next minute that leaves time for the
    // wake-up, slightly off the UTC re-alignment points (every 75 slots).
    struct Plan {
        uint32_t target;
        uint32_t wake;
    };
    Plan ScheduleNextMinute() {
        const uint32_t minute = (clock.minute + (clock.slot < 1200 ? 1 : 2)) % 60;
        const uint32_t offset = 1530;
        const Plan plan{minute * SLOTS_PER_MINUTE + offset,
                        minute * SLOTS_PER_MINUTE + offset - 450};
        Send("$PKWO,2,17,1," + std::to_string(minute) + "," + std::to_string(offset) + ",21,1," +
             std::to_string(plan.wake - 10) + "," + std::to_string(plan.wake));
        return plan;
    }

    // Runs through the wake-up to the end of the scheduled burst.
    void RunScheduledBurst(const Plan& plan) {
        ASSERT_TRUE(
            loop.RunUntil([&] { return panel.Checked(ID_EPFD_POWER); }, 3 * PASSES_PER_MINUTE));
        ASSERT_TRUE(loop.RunUntil([&] { return Keyed(); }, PASSES_PER_MINUTE));
        ASSERT_EQ(clock.frameSlot, plan.target);
        ASSERT_TRUE(loop.RunUntil([&] { return !Keyed(); }, 10000));
    }
};

TEST_F(Scenario, BootRunsTwoMinutesWithTheReceiversOnFromTick100) {
    ASSERT_TRUE(loop.RunUntil([&] { return clock.bootCount == 99; }, PASSES_PER_BOOT));
    loop.RunPasses(PASSES_PER_SLOT / 2);
    EXPECT_FALSE(panel.Checked(ID_BEACON_POWER));
    EXPECT_FALSE(panel.Checked(ID_EPFD_POWER));

    ASSERT_TRUE(loop.RunUntil([&] { return clock.bootCount == 100; }, PASSES_PER_SLOT));
    loop.RunPasses(10);
    EXPECT_TRUE(panel.Checked(ID_BEACON_POWER)) << "the beacon receiver is switched at once";
    // The cold start is armed and powers the receiver at its next timer expiry.
    ASSERT_TRUE(loop.RunUntil([&] { return panel.Checked(ID_EPFD_POWER); }, 101 * PASSES_PER_TICK));
    EXPECT_TRUE(loop.RunUntil([&] { return panel.Checked(ID_FIX); }, 3 * PASSES_PER_SECOND));

    ASSERT_TRUE(loop.RunUntil([&] { return clock.bootCount == 4499; }, PASSES_PER_BOOT));
    EXPECT_EQ(clock.mode, BOOT_MODE);
    EXPECT_EQ(panel.Text(ID_BOOT_COUNT), "4499");
    EXPECT_TRUE(panel.Checked(ID_EPFD_POWER));

    ASSERT_TRUE(loop.RunUntil([&] { return clock.bootCount == 0; }, PASSES_PER_SLOT));
    EXPECT_EQ(clock.mode, SUSPEND_MODE);
    loop.RunPasses(100);
    EXPECT_EQ(panel.Text(ID_BOOT_COUNT), "0");
    EXPECT_FALSE(panel.Checked(ID_BEACON_POWER));
    EXPECT_FALSE(panel.Checked(ID_EPFD_POWER));
    EXPECT_FALSE(panel.Checked(ID_FIX));
    EXPECT_EQ(st.regs.ControlPort & TX_LINE_BITS, 0);

    loop.RunPasses(2 * PASSES_PER_SLOT);
    EXPECT_EQ(panel.Text(ID_MODE), "2");
    EXPECT_EQ(clock.mode, SUSPEND_MODE);
    EXPECT_EQ(panel.Text(ID_SLOT), std::to_string((clock.slot + 2249u) % SLOTS_PER_MINUTE))
        << "the slot shown is the one just ticked";
}

TEST_F(Scenario, ScheduledReportWakesTheReceiverAndIsSentAtItsSlot) {
    BootToSuspend();
    Send("$PKWO,2,2," + std::to_string(MMSI));
    Send("$PKWO,1,43,3,0"); // event traces show the scan
    const Plan plan = ScheduleNextMinute();

    ASSERT_TRUE(loop.RunUntil([&] { return panel.Checked(ID_EPFD_POWER); }, 3 * PASSES_PER_MINUTE));
    EXPECT_LE(clock.frameSlot - plan.wake, 2u) << "woken at its wake slot";
    EXPECT_TRUE(panel.Checked(ID_BEACON_POWER)) << "the beacon receiver's slot came first";
    EXPECT_EQ(clock.mode, SUSPEND_MODE);

    ASSERT_TRUE(loop.RunUntil([&] { return clock.mode == RUN_MODE; }, 10 * PASSES_PER_SECOND));
    ASSERT_TRUE(
        loop.RunUntil([&] { return pp.text.find("$PKWO,3,03,01,16 : 7 : ") != std::string::npos; },
                      10 * PASSES_PER_SECOND))
        << "a complete event scan runs after the wake-up";
    EXPECT_NE(st.epfdFixQuality, 0);

    pp.text.clear();
    st.vdoCopy.length = 0;
    ASSERT_TRUE(loop.RunUntil([&] { return st.vdoCopy.length != 0; }, PASSES_PER_MINUTE));
    EXPECT_EQ(clock.frameSlot, plan.target - 2) << "built two slots ahead";
    EXPECT_FALSE(Keyed());
    EXPECT_EQ(st.regs.ControlPort & (TX_ENABLE | CHANNEL_A_SELECT), TX_ENABLE | CHANNEL_A_SELECT);
    EXPECT_EQ(pp.text.find("!AIVDO"), std::string::npos) << "reported once keyed";

    ASSERT_TRUE(loop.RunUntil([&] { return Keyed(); }, 3 * PASSES_PER_SLOT));
    EXPECT_EQ(clock.frameSlot, plan.target);
    EXPECT_NE(st.regs.ControlPort & PA_ENABLE, 0);
    const uint64_t keyedAt = loop.counters().passes;
    const uint16_t samples = st.txSamples.sampleCount;
    EXPECT_GT(samples, 2000u);
    ASSERT_TRUE(loop.RunUntil([&] { return !Keyed(); }, 10000));
    EXPECT_EQ(loop.counters().passes - keyedAt, samples + 1u);
    EXPECT_EQ(Count(pp.text, "!AIVDO,2,2,"), 1u) << "reported while it played";

    char channel = 0;
    const std::vector<uint8_t> bits = LastReportBits(pp.text, &channel);
    ASSERT_EQ(bits.size(), 360u) << pp.text;
    EXPECT_EQ(Field(bits, 0, 6), 21u);
    EXPECT_EQ(Field(bits, 8, 30), static_cast<uint32_t>(MMSI));
    EXPECT_EQ(channel, 'A');

    loop.RunPasses(PASSES_PER_SLOT);
    EXPECT_EQ(clock.mode, SUSPEND_MODE);
    EXPECT_FALSE(panel.Checked(ID_EPFD_POWER));
    EXPECT_FALSE(panel.Checked(ID_BEACON_POWER));
    EXPECT_EQ(st.regs.ControlPort & TX_LINE_BITS, 0);
}

TEST_F(Scenario, LogModeSendsTheRequestedReportTwentySlotsLaterOnChannelB) {
    BootToSuspend();
    Send("$PKWO,1,47,0,0");
    ASSERT_TRUE(loop.RunUntil(
        [&] { return pp.text.find("$PKWO,2,18,LOG ON\r\n") != std::string::npos; }, 100000));
    EXPECT_EQ(clock.logOn, 1);
    // The wake-up that log mode starts ends in SUSPEND_MODE with the receiver on.
    ASSERT_TRUE(loop.RunUntil([&] { return panel.Checked(ID_FIX); }, 10 * PASSES_PER_SECOND));
    ASSERT_TRUE(loop.RunUntil([&] { return st.tasks.slots[TASK_EPFD_CONTROL].armed == 0; },
                              10 * PASSES_PER_SECOND));
    EXPECT_EQ(clock.mode, SUSPEND_MODE);

    pp.text.clear();
    Send("$PKWO,1,21,2,0");
    auto marked = [&] {
        for (uint8_t m : clock.slotMap) {
            if (m != 0) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(loop.RunUntil(marked, 100000));
    const uint32_t target = (clock.slot + 20u) % SLOTS_PER_MINUTE;
    EXPECT_EQ(clock.slotMap[target], MAP_TX_B);
    const uint64_t requestedAt = loop.counters().passes;
    ASSERT_TRUE(loop.RunUntil([&] { return st.vdoCopy.length != 0; }, 100))
        << "built at once, within a few passes";
    EXPECT_FALSE(Keyed());
    EXPECT_EQ(pp.text.find("!AIVDO"), std::string::npos) << "reported once keyed";

    ASSERT_TRUE(loop.RunUntil([&] { return Keyed(); }, 25 * PASSES_PER_SLOT));
    const uint64_t slotsLater = (loop.counters().passes - requestedAt) / PASSES_PER_SLOT;
    EXPECT_GE(slotsLater, 19u);
    EXPECT_LE(slotsLater, 21u);
    EXPECT_EQ(st.regs.ControlPort & TX_LINE_BITS, TX_ENABLE | PA_ENABLE | CHANNEL_B_SELECT);
    EXPECT_EQ(clock.slotMap[target], 0) << "the mark is spent";
    ASSERT_TRUE(
        loop.RunUntil([&] { return pp.text.find("!AIVDO,2,2,") != std::string::npos; }, 100));

    char channel = 0;
    const std::vector<uint8_t> bits = LastReportBits(pp.text, &channel);
    ASSERT_EQ(bits.size(), 360u);
    EXPECT_EQ(channel, 'B');

    ASSERT_TRUE(loop.RunUntil([&] { return !Keyed(); }, 10000));
    loop.RunPasses(PASSES_PER_SLOT);
    EXPECT_FALSE(panel.Checked(ID_EPFD_POWER)) << "every burst ends with the receivers off";
    EXPECT_EQ(clock.mode, SUSPEND_MODE);
}

TEST_F(Scenario, AnEventAndADriftedPositionReachTheNextReport) {
    // Event 0: analogue input 1 above 2.5 V sets status bit 2.
    panel.SetText(ID_ADC_1, "4.2");
    Send("$PKWO,2,17,0,0,3,1,1,2.5,0");
    // A reference position thousands of kilometres from the receiver's, 100 m allowed.
    Send("$PKWO,2,5,0,100,10,0,0,0,N,10,0,0,0,E");
    Send("$PKWO,2,2," + std::to_string(MMSI));
    BootToSuspend();
    EXPECT_TRUE(panel.Checked(ID_OFF_POSITION_FLAG)) << "measured while the boot had a fix";
    EXPECT_EQ(st.config.atonStatus, 0) << "no scan has run yet";

    const Plan plan = ScheduleNextMinute();
    RunScheduledBurst(plan);

    char channel = 0;
    const std::vector<uint8_t> bits = LastReportBits(pp.text, &channel);
    ASSERT_EQ(bits.size(), 360u);
    EXPECT_EQ(Field(bits, 8, 30), static_cast<uint32_t>(MMSI));
    EXPECT_EQ(Field(bits, 259, 1), 1u) << "off-position indicator";
    EXPECT_EQ(Field(bits, 260, 8), 0x04u) << "AtoN status";
    EXPECT_TRUE(panel.Checked(ID_REGIONAL_BIT_0 + 2));
    EXPECT_FALSE(panel.Checked(ID_REGIONAL_BIT_0 + 1));
}

} // namespace
} // namespace skerry
