// SPDX-License-Identifier: MIT
// The beacon receiver's link: power control by code, the sentence collector
// and its trace, and the transmit-queue drain.
#include "kernel/station.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace skerry::test {
namespace {

class BeaconLink : public ::testing::Test {
protected:
    StationFixture f;

    void SetUp() override { f.st.debugLevel = 1; }

    void Control(uint8_t code) {
        TaskSetCode(f.st, TASK_BEACON_CONTROL, code);
        TaskMakeReady(f.st, TASK_BEACON_CONTROL);
        f.DrainTasks();
    }
    void Receive(std::string_view text) {
        for (const char c : text) {
            f.st.beaconChannel.rx.Put(static_cast<uint8_t>(c));
        }
        TaskMakeReady(f.st, TASK_BEACON_RX);
        f.DrainTasks();
    }
    static std::string Trace(const char* text) {
        return std::string("$PKWO,3,01,02,") + text + "\r\n";
    }
};

TEST_F(BeaconLink, SwitchOnSetsSupplyRegistersChannelAndPanel) {
    RegisterFile& r = f.st.regs;
    r.IoReg5 = 0xFF;
    r.IoReg7 = 0xFF;
    f.st.beaconQueue.rx.Put(0x55);
    Control(1);
    EXPECT_EQ(f.host.TakeOutput(), Trace("BEACON_POWER_ON"));
    EXPECT_EQ(f.st.beacon.powered, 1);
    EXPECT_EQ(r.ControlPort & BEACON_SUPPLY_BITS, 0) << "supply on";
    EXPECT_EQ(r.IoReg1 & 0x10, 0x10);
    EXPECT_EQ(r.IoReg5, 0x3F);
    EXPECT_EQ(r.IoReg6 & 0x40, 0x40);
    EXPECT_EQ(r.IoReg7, 0xBF);
    EXPECT_FALSE(r.LatchStrobe());
    EXPECT_EQ(r.BeaconUart.levelA, 1);
    EXPECT_EQ(r.BeaconUart.levelB, 1);
    EXPECT_EQ(r.BeaconUart.clockSelect, 0x11);
    EXPECT_EQ(r.BeaconUart.bitRate, 47);
    EXPECT_TRUE(f.st.beaconQueue.rx.Empty()) << "the queue is reset";
    EXPECT_TRUE(f.host.HasCall("PanelSetBeaconPower 1"));
}

TEST_F(BeaconLink, SecondSwitchOnDoesNothing) {
    Control(1);
    f.host.TakeOutput();
    f.host.panelCalls.clear();
    f.st.regs.BeaconUart.bitRate = 0xEE; // a re-initialisation would rewrite it
    f.st.beaconChannel.rx.Put('x');

    Control(1);
    EXPECT_EQ(f.host.TakeOutput(), "");
    EXPECT_TRUE(f.host.panelCalls.empty());
    EXPECT_EQ(f.st.regs.BeaconUart.bitRate, 0xEE);
    EXPECT_FALSE(f.st.beaconChannel.rx.Empty()) << "unread characters are kept";
}

TEST_F(BeaconLink, SwitchOffRunsInFullEvenWhenAlreadyOff) {
    RegisterFile& r = f.st.regs;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        r.ControlPort = 0;
        r.IoReg1 = 0xFF;
        r.IoReg3 = 0xFF;
        r.IoReg5 = 0;
        r.IoReg6 = 0xFF;
        r.BeaconUart.enable = 5;
        r.beaconQueueRegs = {1, 2, 3};
        f.host.panelCalls.clear();

        Control(0);
        EXPECT_EQ(f.host.TakeOutput(), Trace("BEACON_POWER_OFF"));
        EXPECT_EQ(f.st.beacon.powered, 0);
        EXPECT_EQ(r.ControlPort & BEACON_SUPPLY_BITS, BEACON_SUPPLY_BITS) << "supply off";
        EXPECT_EQ(r.IoReg1, 0xEF);
        EXPECT_EQ(r.IoReg3, 0x3F);
        EXPECT_EQ(r.IoReg5, 0xC0);
        EXPECT_EQ(r.IoReg6, 0x3F);
        EXPECT_FALSE(r.LatchStrobe());
        EXPECT_EQ(r.BeaconUart.enable, 0);
        EXPECT_EQ(r.beaconQueueRegs, (std::array<uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(f.host.panelCalls, std::vector<std::string>{"PanelSetBeaconPower 0"});
    }
}

TEST_F(BeaconLink, SearchDumpIsTracedAndOtherCodesDoNothing) {
    Control(2);
    EXPECT_EQ(f.host.TakeOutput(), Trace("BEACON_RECEIVER_SEARCH_DUMP"));
    for (const uint8_t code : std::initializer_list<uint8_t>{3, 7, 255}) {
        Control(code);
        EXPECT_EQ(f.host.TakeOutput(), "") << "code " << int{code};
        EXPECT_EQ(f.st.beacon.powered, 0);
    }
}

TEST_F(BeaconLink, ControlTracesOnlyAtLevelOne) {
    for (const uint8_t level : std::initializer_list<uint8_t>{0, 2, 3}) {
        f.st.debugLevel = level;
        Control(1);
        Control(2);
        Control(0);
        EXPECT_EQ(f.host.TakeOutput(), "") << "level " << int{level};
    }
}

TEST_F(BeaconLink, CollectedSentenceIsTracedWithBlanksForCommas) {
    Receive("$AB,1,2\r\n");
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,3,01,01,AB 1 2\r\n");
    // The text is kept after the CR; a bare CR traces it again, an empty one writes nothing.
    Receive("\r");
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,3,01,01,AB 1 2\r\n");
    Receive("$\r\n");
    EXPECT_EQ(f.host.TakeOutput(), "");
}

TEST_F(BeaconLink, OtherLevelsCollectSilently) {
    f.st.debugLevel = 2;
    Receive("$AB,1,2\r\n");
    EXPECT_EQ(f.host.TakeOutput(), "");
    EXPECT_EQ(std::string(f.st.beacon.text.data()), "AB,1,2");
}

TEST_F(BeaconLink, LongSentenceWrapsWithinTheText) {
    f.st.debugLevel = 0;
    std::string body(100, 'a');
    body += "XYZ";
    Receive("$" + body + "\r");
    EXPECT_EQ(std::string(f.st.beacon.text.data()), "XYZ");
    f.st.debugLevel = 1;
    Receive("$" + std::string(100, 'b') + "\r");
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,3,01,01," + std::string(100, 'b') + "\r\n");
}

TEST_F(BeaconLink, TransmitTaskDrainsTheQueue) {
    for (const uint8_t b : std::initializer_list<uint8_t>{1, 2, 3}) {
        f.st.beaconQueue.rx.Put(b);
    }
    TaskMakeReady(f.st, TASK_BEACON_TX);
    f.DrainTasks();
    EXPECT_TRUE(f.st.beaconQueue.rx.Empty());
}

} // namespace
} // namespace skerry::test
