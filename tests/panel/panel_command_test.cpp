// SPDX-License-Identifier: MIT
#include "host/loop/host_inbox.h"
#include "host/panel/panel_command.h"
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "kernel/station.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

namespace skerry::test {
namespace {

class PanelCommandTest : public ::testing::Test {
protected:
    StationFixture f;
    Station& st = f.st;
    HostInbox inbox;
    PanelModel panel;
    TaskSlot& events = f.st.tasks.slots[TASK_EVENTS];
};

TEST_F(PanelCommandTest, ScanPostsAndArmsOnTheProcessorThreadOnly) {
    events.msgCode = 9;
    events.msgArg = 4;
    ASSERT_TRUE(PanelCommand(inbox, panel, ID_SCAN));
    EXPECT_EQ(events.armed, 0) << "nothing touches the station before the inbox drains";
    EXPECT_EQ(events.msgCode, 9);
    inbox.RunActions(st);
    EXPECT_EQ(events.armed, 1);
    EXPECT_EQ(events.msgCode, 0);
    EXPECT_EQ(events.msgArg, 0);
    EXPECT_NE(events.state, READY) << "the scan starts at the task's timer";
}

TEST_F(PanelCommandTest, ASelectorShowsThatEventsDefinition) {
    st.config.events[3].condition = 2;
    st.config.events[3].input = 4;
    st.config.events[3].threshold1.SetDouble(1.25);
    ASSERT_TRUE(PanelCommand(inbox, panel, ID_EVENT_SELECTOR_0 + 3));
    EXPECT_EQ(panel.Text(ID_T1_LESS), "");
    inbox.RunActions(st);
    EXPECT_EQ(panel.Text(ID_T1_LESS), "1.25");
    EXPECT_TRUE(panel.Checked(ID_CHANNEL_A1 + 3));
}

TEST_F(PanelCommandTest, DisplaysAndUnknownNumbersAreNotCommands) {
    for (int id : {ID_EVENT_SELECTOR_0 - 1, ID_SCAN + 1, ID_CHANNEL_A1, ID_REGIONAL_BIT_0,
                   ID_OFF_POSITION_FLAG, ID_FIX, ID_EPFD_POWER, 0, -1, 0x10000 + ID_SCAN}) {
        EXPECT_FALSE(PanelCommand(inbox, panel, id)) << id;
    }
    EXPECT_FALSE(inbox.Pending());
}

} // namespace
} // namespace skerry::test
