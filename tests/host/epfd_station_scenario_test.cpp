// SPDX-License-Identifier: MIT
// A whole simulated station from power-up: the receiver's banner reaches the
// firmware, boot tick 100 starts the cold sequence, and once the receiver is
// powered every simulated second delivers one GGA and one RMC to the station.
#include "host/panel/panel_ids.h"
#include "kernel/station.h"
#include "tests/support/sim_rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace skerry {
namespace {

using test::PpRecorder;
using test::SimRig;

std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

class EpfdStation : public ::testing::Test {
protected:
    SimRig rig{UtcTime{2005, 12, 20, 11, 59, 59}};
    PanelModel& panel = rig.panel;
    PpRecorder& pp = rig.pp;
    Station& st = rig.st;
    ProcessorLoop& loop = rig.loop;

    void SetUp() override {
        rig.Start();
        st.debugLevel = 2; // the receiver's traces, as "$PKWO,1,+..." would set them
    }
    uint64_t Passes() const { return loop.counters().passes; }
};

TEST_F(EpfdStation, BootStartsTheReceiverAndItsSentencesGiveTheFix) {
    // First second: the boot banner arrives at the receive task.
    ASSERT_TRUE(
        loop.RunUntil([&] { return Count(pp.text, "Version BOOT 1") > 0; }, 2 * PASSES_PER_SECOND));
    EXPECT_NE(pp.text.find("$PKWO,3,02,01,Version BOOT 1\r\n"), std::string::npos);
    EXPECT_FALSE(panel.Checked(ID_EPFD_POWER));

    // Boot tick 100 posts the cold sequence; its first step powers the receiver.
    ASSERT_TRUE(loop.RunUntil([&] { return st.epfd.powered == 1; }, 5 * PASSES_PER_SECOND));
    EXPECT_GE(st.slotClock.bootCount, 100);
    EXPECT_TRUE(panel.Checked(ID_EPFD_POWER));
    EXPECT_NE(pp.text.find("$PKWO,3,02,02,EPFD_CB_POWER_ON\r\n"), std::string::npos);

    // The sequence runs to its end, one step a task period.
    const TaskSlot& control = st.tasks.slots[TASK_EPFD_CONTROL];
    ASSERT_TRUE(loop.RunUntil([&] { return control.armed == 0; }, 30 * PASSES_PER_SECOND));
    EXPECT_EQ(control.msgArg, 24);
    EXPECT_NE(pp.text.find("$PKWO,3,02,02,EPFD_CB_TERMINATE_INITIALISATION\r\n"),
              std::string::npos);
    EXPECT_EQ(st.slotClock.mode, BOOT_MODE);

    EXPECT_NE(st.epfdFixQuality, 0);
    EXPECT_TRUE(panel.Checked(ID_FIX));
    EXPECT_EQ(st.epfdFix.latDegrees, 25);
    EXPECT_EQ(st.epfdFix.latHemisphere, 'S');
    EXPECT_EQ(st.epfdFix.lonMinutes, 14);
    EXPECT_EQ(st.epfdFix.utcDay, 20) << "an RMC has arrived";

    // From here every second is one GGA (traced) and one RMC: five seconds,
    // counted from just after a second's text was handed over, give five of each.
    ASSERT_TRUE(
        loop.RunUntil([&] { return loop.counters().SecondPassCount == 0; }, PASSES_PER_SECOND));
    pp.text.clear();
    st.epfdFix.utcDay = 0;
    loop.RunPasses(5 * PASSES_PER_SECOND);
    EXPECT_EQ(Count(pp.text, "$PKWO,3,02,01,"), 5u) << pp.text;
    EXPECT_EQ(st.epfdFix.utcDay, 20);

    // The station's time follows the simulated clock: the fifth second said 12:00:00.
    loop.RunPasses(PASSES_PER_SECOND / 10);
    const uint64_t second = Passes() / PASSES_PER_SECOND;
    const uint64_t stationSeconds =
        st.epfdFix.utcHour * 3600u + st.epfdFix.utcMinute * 60u + st.epfdFix.utcSecond;
    EXPECT_EQ(stationSeconds, 12 * 3600u + (second - 5));
}

TEST_F(EpfdStation, QualitySwitchOffClearsTheFix) {
    const TaskSlot& control = st.tasks.slots[TASK_EPFD_CONTROL];
    ASSERT_TRUE(loop.RunUntil([&] { return st.epfd.powered == 1 && control.armed == 0; },
                              40 * PASSES_PER_SECOND));
    ASSERT_TRUE(panel.Checked(ID_FIX));
    panel.SetChecked(ID_EPFD_QUALITY, false);
    loop.RunPasses(2 * PASSES_PER_SECOND);
    EXPECT_EQ(st.epfdFixQuality, 0);
    EXPECT_FALSE(panel.Checked(ID_FIX));
    EXPECT_EQ(st.epfdFix.latDegrees, 91);
    EXPECT_EQ(st.config.timeStamp, 63);
}

} // namespace
} // namespace skerry
