// SPDX-License-Identifier: MIT
#include "kernel/station.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace skerry {
namespace {

using test::StationFixture;

class CommandTest : public ::testing::Test {
protected:
    void Command(uint8_t code, uint8_t arg = 0, uint16_t word = 0) {
        TaskPost(st, TASK_COMMAND, code, word, arg);
        TaskMakeReady(st, TASK_COMMAND);
        TaskCommand(st, st.tasks.slots[TASK_COMMAND]);
    }
    std::string Dump(uint8_t code) {
        TaskPost(st, TASK_CONFIG_DUMP, code, 0, 0);
        TaskMakeReady(st, TASK_CONFIG_DUMP);
        TaskConfigDump(st, st.tasks.slots[TASK_CONFIG_DUMP]);
        return f.host.TakeOutput();
    }
    const TaskSlot& Slot(uint8_t id) const { return st.tasks.slots[id]; }
    bool Ready(uint8_t id) const { return Slot(id).state == READY; }
    bool AnyReady() const {
        return std::any_of(st.tasks.slots.begin(), st.tasks.slots.end(),
                           [](const TaskSlot& s) { return s.state == READY; });
    }
    int MarkedSlots() const {
        const auto& map = st.slotClock.slotMap;
        return static_cast<int>(std::count_if(map.begin(), map.end(), [](uint8_t m) { return m; }));
    }

    StationFixture f;
    Station& st = f.st;
};

TEST_F(CommandTest, AllZeroConfigurationDump) {
    st.config.reserved1007 = 0xFF; // never shown
    const std::string out = Dump(0);
    EXPECT_EQ(out, "$PKWO,2,17,00," + std::string(2014, '0') + "\r\n");
    EXPECT_EQ(out.size(), 2030u);
    EXPECT_EQ(st.longSentence.length, 2030);
    EXPECT_EQ(std::string(st.longSentence.text.data(), st.longSentence.length), out);
}

TEST_F(CommandTest, ConfigurationDumpIsEveryByteInUpperCaseHexInRecordOrder) {
    uint8_t* bytes = st.config.Bytes();
    for (size_t i = 0; i < STATION_CONFIG_SIZE; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 29 + 0x0B);
    }
    st.config.mmsi = 0x0ABCDEF1;
    const std::string out = Dump(0);
    ASSERT_EQ(out.size(), 2030u);
    ASSERT_EQ(out.substr(0, 14), "$PKWO,2,17,00,");
    EXPECT_EQ(out.substr(14 + 2 * 8, 8), "F1DEBC0A") << "little-endian, high nibble first";
    for (size_t i = 0; i < STATION_CONFIG_SIZE - 1; ++i) {
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02X", bytes[i]);
        ASSERT_EQ(out.substr(14 + 2 * i, 2), expected) << "byte " << i;
    }
    EXPECT_EQ(out.substr(2028), "\r\n");
}

TEST_F(CommandTest, StatusLine) {
    struct Case {
        uint8_t status;
        std::array<uint16_t, 4> adc;
        std::array<uint8_t, 5> reply;
        const char* expected;
    };
    const Case cases[] = {
        {0x05,
         {0x0133, 0x0200, 0x00FF, 0x1280},
         {0, 0, 0, 0, 0},
         "$PKWO,2,17,02,05,33,00,FF,80,0000000000\r\n"},
        {0xFF,
         {0x03FF, 0x0001, 0x0A0A, 0x0000},
         {0x01, 0x23, 0xAB, 0xCD, 0xEF},
         "$PKWO,2,17,02,FF,FF,01,0A,00,0123ABCDEF\r\n"},
    };
    for (const Case& c : cases) {
        st.regs.StatusInputs = c.status;
        st.regs.AdcInputs = c.adc;
        st.events.ReplyWindow = c.reply;
        const std::string out = Dump(2);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(out.size(), 41u);
    }
}

TEST_F(CommandTest, DumpOfAnUnknownCodeIsTheHeadAlone) {
    EXPECT_EQ(Dump(1), "$PKWO,2,17,01,\r\n");
    EXPECT_EQ(Dump(37), "$PKWO,2,17,37,\r\n");
}

TEST_F(CommandTest, LogModeOnAndOff) {
    Command('/');
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,2,18,LOG ON\r\n");
    EXPECT_EQ(st.slotClock.logOn, 1);
    EXPECT_TRUE(Ready(TASK_BEACON_CONTROL));
    EXPECT_EQ(Slot(TASK_BEACON_CONTROL).msgCode, 1);
    const TaskSlot& epfd = Slot(TASK_EPFD_CONTROL);
    EXPECT_EQ(epfd.msgCode, 3);
    EXPECT_EQ(epfd.msgWord, 2);
    EXPECT_EQ(epfd.msgArg, 25);
    EXPECT_EQ(epfd.armed, 1);
    EXPECT_FALSE(Ready(TASK_EPFD_CONTROL)) << "the wake-up starts at the next timer expiry";

    st.tasks.slots[TASK_BEACON_CONTROL].state = 1;
    Command('0');
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,2,18,LOG_OFF\r\n");
    EXPECT_EQ(st.slotClock.logOn, 0);
    EXPECT_TRUE(Ready(TASK_BEACON_CONTROL));
    EXPECT_EQ(Slot(TASK_BEACON_CONTROL).msgCode, 0);
    EXPECT_EQ(epfd.msgCode, 1);
    EXPECT_EQ(epfd.msgWord, 2);
    EXPECT_EQ(epfd.msgArg, 0);
    EXPECT_TRUE(Ready(TASK_EPFD_CONTROL));
}

TEST_F(CommandTest, TransmitOnceInLogModeMarksTwentySlotsAhead) {
    struct Case {
        uint16_t slot;
        uint8_t arg;
        uint16_t target;
        uint8_t mark;
        char letter;
    };
    const Case cases[] = {
        {100, 0, 120, MAP_TX_A, 'A'}, {100, 1, 120, MAP_TX_A, 'A'},
        {100, 2, 120, MAP_TX_B, 'B'}, {100, 'B', 120, MAP_TX_B, 'B'},
        {2240, 2, 10, MAP_TX_B, 'B'}, {2229, 0, 2249, MAP_TX_A, 'A'},
        {2230, 3, 0, MAP_TX_B, 'B'},  {2250, 0, 20, MAP_TX_A, 'A'}, // slot as start-up leaves it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " arg " << int{c.arg});
        st.slotClock.logOn = 1;
        st.slotClock.slot = c.slot;
        st.slotClock.slotMap.fill(0);
        st.slotClock.slotMap[7] = MAP_TX_A; // a stale mark from an earlier request
        for (TaskSlot& s : st.tasks.slots) {
            s.state = s.restState;
        }

        Command(21, c.arg, 0x1234);
        EXPECT_EQ(st.slotClock.slotMap[c.target], c.mark);
        EXPECT_EQ(MarkedSlots(), 1);
        EXPECT_TRUE(Ready(TASK_REPORT_ASSEMBLY));
        EXPECT_TRUE(Ready(TASK_TX_BUILD));
        EXPECT_EQ(Slot(TASK_TX_BUILD).msgCode, 21);
        EXPECT_EQ(Slot(TASK_TX_BUILD).msgWord, 0x1234);
        EXPECT_EQ(Slot(TASK_TX_BUILD).msgArg, c.letter);
        EXPECT_TRUE(f.host.TakeOutput().empty());
    }
}

TEST_F(CommandTest, TransmitOnceOutsideLogModeDoesNothing) {
    st.slotClock.logOn = 0;
    st.slotClock.slot = 100;
    st.slotClock.slotMap[7] = MAP_TX_B;
    Command(21, 2);
    EXPECT_EQ(st.slotClock.slotMap[7], MAP_TX_B);
    EXPECT_EQ(MarkedSlots(), 1);
    EXPECT_FALSE(AnyReady());
    EXPECT_TRUE(f.host.TakeOutput().empty());
}

TEST_F(CommandTest, SecondRequestLeavesOnlyTheNewerMark) {
    st.slotClock.logOn = 1;
    st.slotClock.slot = 100;
    Command(21, 0);
    st.slotClock.slot = 110;
    Command(21, 2);
    EXPECT_EQ(st.slotClock.slotMap[120], 0);
    EXPECT_EQ(st.slotClock.slotMap[130], MAP_TX_B);
    EXPECT_EQ(MarkedSlots(), 1);
    EXPECT_EQ(Slot(TASK_TX_BUILD).msgArg, 'B');
}

TEST_F(CommandTest, TraceLevelTakesAnyArgument) {
    for (const uint8_t level : std::initializer_list<uint8_t>{3, 0, 1, 200}) {
        Command('+', level);
        EXPECT_EQ(st.debugLevel, level);
    }
    EXPECT_TRUE(f.host.TakeOutput().empty());
}

TEST_F(CommandTest, StoreCommandsStartTheirTaskAtAddressZero) {
    struct Case {
        uint8_t code;
        uint8_t task;
        bool assemblesReport;
    };
    const Case cases[] = {
        {',', TASK_CONFIG_SAVE, true},
        {'.', TASK_EEPROM_CLEAR, false},
        {'-', TASK_CONFIG_LOAD, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (TaskSlot& s : st.tasks.slots) {
            s.state = s.restState;
        }
        TaskPost(st, c.task, 9, 777, 9); // a run of the task left half done
        Command(c.code);
        EXPECT_TRUE(Ready(c.task));
        EXPECT_EQ(Slot(c.task).msgWord, 0);
        EXPECT_EQ(Slot(c.task).msgCode, 0);
        EXPECT_EQ(Ready(TASK_REPORT_ASSEMBLY), c.assemblesReport);
        EXPECT_EQ(Ready(TASK_CONFIG_DUMP), c.code == '-');
        EXPECT_TRUE(f.host.TakeOutput().empty()) << "the dump comes from its own task";
    }
}

TEST_F(CommandTest, LoadAndDumpShowsTheValuesBeforeTheLoad) {
    f.host.eeprom.fill(0); // the stored image is all zero
    st.config.mmsi = 0x11223344;
    Command('-');
    f.DrainTasks();
    const std::string out = f.host.TakeOutput();
    ASSERT_EQ(out.size(), 2030u);
    EXPECT_EQ(out.substr(14 + 16, 8), "44332211");
    const int32_t mmsi = st.config.mmsi;
    EXPECT_EQ(mmsi, 0) << "the load has run after the dump";
}

TEST_F(CommandTest, OtherCodesAreIgnored) {
    for (const uint8_t code : std::initializer_list<uint8_t>{0, 1, 20, 22, 42, 49, 255}) {
        SCOPED_TRACE(int{code});
        Command(code, 2, 5);
        EXPECT_FALSE(AnyReady());
        EXPECT_EQ(st.slotClock.logOn, 0);
        EXPECT_EQ(st.debugLevel, 0);
        EXPECT_TRUE(f.host.TakeOutput().empty());
    }
}

TEST_F(CommandTest, LogOnThroughThePresentationPort) {
    f.Receive("$PKWO,1,47,0,0\r\n");
    for (int run = 0; run < 100 && f.host.ppOutput.empty(); ++run) {
        TaskDispatch(st);
    }
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,2,18,LOG ON\r\n");
    EXPECT_EQ(st.slotClock.logOn, 1);
}

} // namespace
} // namespace skerry
