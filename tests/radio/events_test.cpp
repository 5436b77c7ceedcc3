// SPDX-License-Identifier: MIT
#include "kernel/station.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace skerry::test {
namespace {

using Bytes5 = std::array<uint8_t, 5>;

class EventsTest : public ::testing::Test {
protected:
    StationFixture f;
    Station& st = f.st;
    TaskSlot& slot = f.st.tasks.slots[TASK_EVENTS];

    void Define(uint8_t index, uint8_t statusBit, uint8_t condition, uint8_t input, double t1 = 0.0,
                double t2 = 0.0) {
        EventDefinition& e = st.config.events[index];
        e.statusBit = statusBit;
        e.condition = condition;
        e.input = input;
        e.threshold1.SetDouble(t1);
        e.threshold2.SetDouble(t2);
    }

    void DefineInterrogation(uint8_t index, uint8_t statusBit, uint8_t baudCode, Bytes5 tx,
                             Bytes5 rx) {
        EventDefinition& e = st.config.events[index];
        e.statusBit = statusBit;
        e.condition = INTERROGATION_CONDITION;
        e.input = static_cast<uint8_t>(baudCode << 4 | REPLY_CHANNEL);
        e.threshold1.bytes = {};
        e.threshold2.bytes = {};
        std::copy(tx.begin(), tx.end(), e.threshold1.bytes.begin());
        std::copy(rx.begin(), rx.end(), e.threshold2.bytes.begin());
    }

    void Post() { TaskPost(st, TASK_EVENTS, 0, 0, 0); }
    void Runs(int n) {
        for (int i = 0; i < n; ++i) {
            TaskEvents(st, slot);
        }
    }
    uint8_t Scan() {
        Post();
        Runs(18);
        return st.config.atonStatus;
    }

    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : f.host.panelCalls) {
            if (c.rfind(prefix, 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
};

TEST_F(EventsTest, EmptyDefinitionsClearTheStatusAndWalkTheSelectors) {
    st.config.atonStatus = 0xFF; // as loaded from the EEPROM
    TaskArm(st, TASK_EVENTS);
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(Calls("ShowEventSelector"),
              (std::vector<std::string>{"ShowEventSelector 0", "ShowEventSelector 1",
                                        "ShowEventSelector 2", "ShowEventSelector 3",
                                        "ShowEventSelector 4", "ShowEventSelector 5",
                                        "ShowEventSelector 6", "ShowEventSelector 7"}));
    EXPECT_EQ(f.host.panelCalls.back(), "ShowAtonStatus 0");
    EXPECT_EQ(slot.armed, 0);
    EXPECT_EQ(slot.msgCode, 0);
    EXPECT_EQ(slot.countdown, 1);
    EXPECT_TRUE(f.host.ppOutput.empty()) << "no traces below level 3";
}

struct VoltageCase {
    uint8_t condition;
    double t1, t2;
    uint16_t counts;
    bool fires;
};

TEST_F(EventsTest, VoltageConditionsCompareStrictly) {
    const VoltageCase cases[] = {
        {1, 2.5, 0, 127, false}, // 2.490 V
        {1, 2.5, 0, 128, true},  // 2.510 V
        {2, 2.5, 0, 127, true},    {2, 2.5, 0, 128, false},
        {3, 1.0, 2.0, 51, false},  // exactly 1.0 V
        {3, 1.0, 2.0, 102, false}, // exactly 2.0 V
        {3, 1.0, 2.0, 76, true},   {4, 1.0, 2.0, 25, true},
        {4, 1.0, 2.0, 127, true},  {4, 1.0, 2.0, 51, false},
        {4, 1.0, 2.0, 102, false}, {1, 5.0, 0, 255, false},
        {1, 5.0, 0, 256, true},
    };
    for (const VoltageCase& c : cases) {
        for (uint8_t channel = 1; channel <= 4; ++channel) {
            SCOPED_TRACE(testing::Message() << "condition " << int(c.condition) << " counts "
                                            << c.counts << " channel " << int(channel));
            st.config.events = {};
            Define(4, 6, c.condition, channel, c.t1, c.t2);
            f.host.adcInputs = {};
            f.host.adcInputs[channel - 1] = c.counts;
            EXPECT_EQ(Scan(), c.fires ? 0x20 : 0x00);
        }
    }
}

TEST_F(EventsTest, StatusConditionsReadTheirOwnInputBit) {
    for (uint8_t channel = 5; channel <= 8; ++channel) {
        SCOPED_TRACE(int(channel));
        const auto bit = static_cast<uint8_t>(1u << (channel - 5));
        Define(0, 1, 5, channel); // high
        Define(1, 2, 6, channel); // low
        f.host.statusInputs = bit;
        EXPECT_EQ(Scan(), 0x01);
        f.host.statusInputs = static_cast<uint8_t>(0x0F & ~bit);
        EXPECT_EQ(Scan(), 0x02);
    }
}

TEST_F(EventsTest, StatusBitSelectsAMaskOrNothing) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 1},  {2, 2},  {5, 16},  {8, 128},
                                                 {9, 0}, {15, 0}, {16, 0}, {200, 0}, {255, 0}};
    f.host.statusInputs = 0x01;
    for (const auto& [statusBit, mask] : cases) {
        SCOPED_TRACE(int(statusBit));
        Define(3, statusBit, 5, 5);
        f.host.panelCalls.clear();
        EXPECT_EQ(Scan(), mask);
        // It fired, so its selector is not among those marked as not firing.
        for (const std::string& c : Calls("ShowEventSelector")) {
            EXPECT_NE(c, "ShowEventSelector 3");
        }
    }
}

TEST_F(EventsTest, TwoEventsOnOneBitSetItIfEitherFires) {
    Define(2, 4, 1, 1, 2.0);
    Define(6, 4, 5, 6);
    const struct {
        uint16_t counts;
        uint8_t status;
        uint8_t expect;
    } cases[] = {{0, 0, 0}, {150, 0, 8}, {0, 0x02, 8}, {150, 0x02, 8}};
    for (const auto& c : cases) {
        f.host.adcInputs[0] = c.counts;
        f.host.statusInputs = c.status;
        EXPECT_EQ(Scan(), c.expect);
    }
}

TEST_F(EventsTest, AConditionIsJudgedOnTheLastValueOfItsKind) {
    f.host.adcInputs = {200, 0, 0, 0}; // 3.92 V on A1
    f.host.statusInputs = 0x01;
    Define(0, 1, 1, 1, 3.0);  // A1 > 3 V: fires and leaves 3.92 V behind
    Define(1, 2, 1, 0, 3.0);  // no channel: judged on 3.92 V
    Define(2, 3, 1, 5, 3.0);  // a digital channel refreshes only the digital value
    Define(3, 4, 6, 12, 0.0); // low on a stale digital value, which is high
    Define(4, 5, 2, 2, 3.0);  // A2 reads 0 V: below 3 V
    Define(5, 6, 1, 15, 3.0); // stale again, now 0 V
    EXPECT_EQ(Scan(), 0x01 | 0x02 | 0x04 | 0x10);
}

TEST_F(EventsTest, UnknownConditionsNeverFire) {
    f.host.adcInputs = {256, 256, 256, 256};
    f.host.statusInputs = 0x0F;
    for (uint8_t condition : {uint8_t{0}, uint8_t{7}, uint8_t{8}, uint8_t{10}, uint8_t{255}}) {
        Define(0, 1, condition, 1, -1.0, 10.0);
        EXPECT_EQ(Scan(), 0) << int(condition);
    }
}

TEST_F(EventsTest, InterrogationSendsItsBytesAndFiresOnTheReply) {
    DefineInterrogation(2, 4, 2, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, {1, 2, 3, 4, 5});
    DefineInterrogation(5, 7, 1, {0x11, 0x22, 0x33, 0x44, 0x55}, {1, 2, 3, 4, 5});
    f.host.replyBytes = {1, 2, 3, 4, 5};

    Post();
    Runs(2); // step 0 and the interrogation of event 0, which feeds the box
    EXPECT_EQ(st.events.ReplyFlags[2], 1) << "the lowest matching event takes the reply";
    EXPECT_EQ(st.events.ReplyFlags[5], 0);
    Runs(2); // event 1
    EXPECT_EQ(st.events.ReplyFlags[5], 1) << "the next feed completes the second reply";
    EXPECT_TRUE(f.host.ppOutput.empty()) << "events 0 and 1 are not interrogations";

    Runs(14);
    EXPECT_EQ(st.config.atonStatus, 0x08 | 0x40);
    EXPECT_EQ(f.host.ppOutput, "\xAA\xBB\xCC\xDD\xEE"
                               "\x11\x22\x33\x44\x55");
    EXPECT_EQ(st.regs.AuxBaudDivisor(), 47) << "the last interrogation ran at 4800";
    EXPECT_EQ(st.events.ReplyWindow, (Bytes5{1, 2, 3, 4, 5}));
}

TEST_F(EventsTest, ANonMatchingReplyLeavesTheEventQuiet) {
    DefineInterrogation(0, 1, 0, {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5});
    f.host.replyBytes = {1, 2, 3, 4, 0};
    EXPECT_EQ(Scan(), 0);
    f.host.replyBytes = {9, 1, 2, 3, 4, 5, 9};
    EXPECT_EQ(Scan(), 1) << "the window slides over a longer reply";
}

TEST_F(EventsTest, BaudCodeSetsTheInterrogationDivisor) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 95}, {1, 47}, {2, 191}, {3, 95}, {15, 95}};
    for (const auto& [code, divisor] : cases) {
        DefineInterrogation(0, 1, code, {}, {1, 2, 3, 4, 5});
        st.regs.AuxBaudDivisor() = 0;
        Scan();
        EXPECT_EQ(st.regs.AuxBaudDivisor(), divisor) << int(code);
    }
}

TEST_F(EventsTest, OnlyInterrogationEventsTakeAReply) {
    Define(0, 1, 1, 9, 0.0);
    st.config.events[0].threshold2.bytes = {1, 2, 3, 4, 5, 0, 0, 0};
    DefineInterrogation(1, 2, 0, {}, {1, 2, 3, 4, 5});
    DefineInterrogation(3, 3, 0, {}, {1, 2, 3, 4, 5});
    for (uint8_t b : std::initializer_list<uint8_t>{1, 2, 3, 4, 5}) {
        st.regs.AuxRxData() = b;
        ReplyByteReceived(st);
    }
    EXPECT_EQ(st.events.ReplyFlags, (std::array<uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 0}));
    st.regs.AuxRxData() = 5; // window 2 3 4 5 5: no match for anyone
    ReplyByteReceived(st);
    EXPECT_EQ(st.events.ReplyFlags[3], 0);
}

TEST_F(EventsTest, ASecondScanRequestRestartsFromStepZero) {
    f.host.statusInputs = 0x01;
    Define(0, 1, 5, 5);
    Define(7, 8, 5, 5);
    Post();
    TaskArm(st, TASK_EVENTS);
    Runs(10);
    EXPECT_EQ(st.config.atonStatus, 0x01);
    st.events.ReplyFlags[4] = 1;
    Post();
    TaskArm(st, TASK_EVENTS);
    Runs(1);
    EXPECT_EQ(st.config.atonStatus, 0) << "cleared again";
    EXPECT_EQ(st.events.ReplyFlags[4], 0);
    EXPECT_EQ(slot.msgCode, 1);
    EXPECT_EQ(slot.msgArg, 0);
    Runs(16);
    EXPECT_EQ(st.config.atonStatus, 0x81);
    EXPECT_EQ(slot.armed, 1) << "not finished yet";
    Runs(1);
    EXPECT_EQ(slot.armed, 0);
}

TEST_F(EventsTest, ScanIsPacedByTheTaskTimer) {
    auto ticksUntilReady = [&] {
        for (int tick = 1; tick <= 300; ++tick) {
            TaskTimerTick(st);
            if (slot.state == READY) {
                return tick;
            }
        }
        return -1;
    };
    Post();
    TaskArm(st, TASK_EVENTS);
    EXPECT_EQ(ticksUntilReady(), 32) << "the first scan after start-up waits a full period";
    for (int run = 0; run < 17; ++run) {
        TaskDispatch(st);
        ASSERT_EQ(ticksUntilReady(), 32) << "run " << run;
    }
    TaskDispatch(st); // the finishing run
    EXPECT_EQ(slot.armed, 0);
    EXPECT_EQ(ticksUntilReady(), -1);
    Post();
    TaskArm(st, TASK_EVENTS);
    EXPECT_EQ(ticksUntilReady(), 1) << "a later scan starts at the next tick";
}

TEST_F(EventsTest, TraceLevelThreeWritesSeventeenSentences) {
    st.debugLevel = 3;
    f.host.statusInputs = 0x02;
    Define(1, 3, 5, 6); // bit 2 from status input 2
    Scan();
    const std::string& out = f.host.ppOutput;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(out.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "$PKWO,3,03,01,00 : 0 : 0 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[1], "$PKWO,3,03,02,01 : 0 : 0 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[3], "$PKWO,3,03,02,03 : 1 : 0 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[4], "$PKWO,3,03,01,04 : 1 : 0 0 0 0 0 1 0 0");
    EXPECT_EQ(lines[16], "$PKWO,3,03,01,16 : 7 : 0 0 0 0 0 1 0 0");

    f.host.ppOutput.clear();
    st.debugLevel = 2;
    Scan();
    EXPECT_TRUE(f.host.ppOutput.empty());
}

TEST_F(EventsTest, EvaluatingAnEventPastTheTableIsHarmless) {
    EXPECT_EQ(EvaluateEvent(st, 8), 0);
    EXPECT_EQ(EvaluateEvent(st, 255), 0);
    EXPECT_TRUE(f.host.panelCalls.empty());
}

} // namespace
} // namespace skerry::test
