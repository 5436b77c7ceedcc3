// SPDX-License-Identifier: MIT
// The position receiver's link: sentences in through the receive interrupt,
// the working fix they leave, and the power / initialisation sequences.
#include "kernel/station.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace skerry::test {
namespace {

constexpr const char* GGA_FIX = "$GPGGA,120000,2550.7792,S,02814.9818,E,1,,,,,,,,*4C\r\n";
constexpr const char* GGA_NO_FIX = "$GPGGA,120000,2550.7792,S,02814.9818,E,0,,,,,,,,*4D\r\n";

class EpfdRx : public ::testing::Test {
protected:
    StationFixture f;

    // Characters as the UART delivers them, then the receive task as often as it is woken.
    void Feed(std::string_view text) {
        for (const char c : text) {
            f.st.regs.EpfdRxData() = static_cast<uint8_t>(c);
            EpfdRxInterrupt(f.st);
        }
        f.DrainTasks();
    }
    bool RxReady() const { return f.st.tasks.slots[TASK_EPFD_RX].state == READY; }
};

TEST_F(EpfdRx, GgaWithFixFillsEveryFieldOfTheWorkingFix) {
    Feed(GGA_FIX);
    const EpfdFix& fix = f.st.epfdFix;
    EXPECT_EQ(fix.utcHour, 12);
    EXPECT_EQ(fix.utcMinute, 0);
    EXPECT_EQ(fix.utcSecond, 0);
    EXPECT_EQ(fix.latDegrees, 25);
    EXPECT_EQ(fix.latMinutes, 50);
    EXPECT_EQ(fix.latFraction, 7792);
    EXPECT_EQ(fix.latHemisphere, 'S');
    EXPECT_EQ(fix.lonDegrees, 28);
    EXPECT_EQ(fix.lonMinutes, 14);
    EXPECT_EQ(fix.lonFraction, 9818);
    EXPECT_EQ(fix.lonHemisphere, 'E');
    EXPECT_EQ(f.st.epfdFixQuality, 1);
    EXPECT_EQ(f.st.config.epfdType, 1);
    EXPECT_EQ(f.st.config.timeStamp, 0);
    EXPECT_TRUE(f.host.HasCall("PanelSetFix 1"));
}

TEST_F(EpfdRx, GgaWithoutFixSetsTheNotAvailableValuesAndKeepsUtc) {
    Feed("$GPGGA,235958,0102.0304,N,00506.0708,W,1,,,,,,,,\r\n");
    Feed(GGA_NO_FIX);
    const EpfdFix& fix = f.st.epfdFix;
    EXPECT_EQ(fix.latDegrees, 91);
    EXPECT_EQ(fix.latMinutes, 0);
    EXPECT_EQ(fix.latFraction, 0);
    EXPECT_EQ(fix.latHemisphere, 'N');
    EXPECT_EQ(fix.lonDegrees, 181);
    EXPECT_EQ(fix.lonMinutes, 0);
    EXPECT_EQ(fix.lonFraction, 0);
    EXPECT_EQ(fix.lonHemisphere, 'E');
    EXPECT_EQ(f.st.epfdFixQuality, 0);
    EXPECT_EQ(f.st.config.epfdType, 0);
    EXPECT_EQ(f.st.config.timeStamp, 63);
    // The time of the no-fix sentence is not taken: the earlier one stays.
    EXPECT_EQ(fix.utcHour, 23);
    EXPECT_EQ(fix.utcMinute, 59);
    EXPECT_EQ(fix.utcSecond, 58);
    ASSERT_FALSE(f.host.panelCalls.empty());
    EXPECT_EQ(f.host.panelCalls.back(), "PanelSetFix 0");
}

TEST_F(EpfdRx, OnlyQualityCharactersWithALowBitSetCountAsAFix) {
    struct Case {
        const char* quality;
        uint8_t expected; // EpfdFixQuality, 0 = no fix
    };
    const Case cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 0}, {"5", 5},
                          {"6", 6}, {"7", 7}, {"8", 0}, {"9", 9}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("quality \"") + c.quality + "\"");
        Feed(std::string("$GPGGA,101010,2550.7792,S,02814.9818,E,") + c.quality + ",,,,,,,,\r\n");
        EXPECT_EQ(f.st.epfdFixQuality, c.expected);
        EXPECT_EQ(f.st.epfdFix.latDegrees, c.expected != 0 ? 25 : 91);
        EXPECT_EQ(f.host.panelCalls.back(), c.expected != 0 ? "PanelSetFix 1" : "PanelSetFix 0");
    }
}

TEST_F(EpfdRx, LevelTwoTracesTheGgaFieldsAndTheBanner) {
    f.st.debugLevel = 2;
    Feed(GGA_FIX);
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,3,02,01,120000 2550.7792 S 02814.9818 E 1\r\n");
    Feed("$Version BOOT 1\r\n");
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,3,02,01,Version BOOT 1\r\n");
    Feed("$Version 1.3.4M00283LD01\r\n");
    EXPECT_EQ(f.host.TakeOutput(), "$PKWO,3,02,01,Version 1.3.4M00283LD01\r\n");
}

TEST_F(EpfdRx, OtherLevelsTraceNothing) {
    for (const uint8_t level : std::initializer_list<uint8_t>{0, 1, 3, 4}) {
        f.st.debugLevel = level;
        Feed(GGA_FIX);
        Feed("$Version BOOT 1\r\n");
        EXPECT_EQ(f.host.TakeOutput(), "") << "level " << int{level};
    }
}

TEST_F(EpfdRx, TraceOfOverlongFieldsIsCutToFitTheOutputBuffer) {
    f.st.debugLevel = 2;
    const std::string field(27, '7');
    std::string gga = "$GPGGA";
    for (int i = 0; i < 6; ++i) {
        gga += "," + field;
    }
    Feed(gga + "\r\n");
    const std::string out = f.host.TakeOutput();
    ASSERT_EQ(out.size(), SENTENCE_OUT_SIZE);
    EXPECT_EQ(out.substr(0, 14 + 27), "$PKWO,3,02,01," + field);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

TEST_F(EpfdRx, WrongChecksumChangesNothing) {
    Feed(GGA_FIX);
    f.st.debugLevel = 2;
    f.host.TakeOutput();
    f.host.panelCalls.clear();
    const EpfdFix before = f.st.epfdFix;
    const StationConfig configBefore = f.st.config;

    for (const char* bad : {"$GPGGA,130000,1111.1111,N,02222.2222,W,0,,,,,,,,*4C\r\n",
                            "$GPGGA,130000,1111.1111,N,02222.2222,W,1,,,,,,,,*zz\r\n",
                            "$GPRMC,,A,,,,,,,311299,,,D*00\r\n", "$Version BOOT 1*00\r\n"}) {
        Feed(bad);
    }
    EXPECT_EQ(std::memcmp(&f.st.epfdFix, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&f.st.config, &configBefore, sizeof configBefore), 0);
    EXPECT_EQ(f.st.epfdFixQuality, 1);
    EXPECT_TRUE(f.host.panelCalls.empty());
    EXPECT_EQ(f.host.TakeOutput(), "");
}

TEST_F(EpfdRx, ChecksumIsOptionalButCheckedWhenPresent) {
    Feed("$GPGGA,120000,2550.7792,S,02814.9818,E,1,,,,,,,,\r\n");
    EXPECT_EQ(f.st.epfdFixQuality, 1);
    Feed(GGA_NO_FIX);
    EXPECT_EQ(f.st.epfdFixQuality, 0);
}

TEST_F(EpfdRx, RmcSetsTheDayAndEndsTheRunLeavingTheRestInTheRing) {
    Feed("$GPRMC,,A,,,,,,,201205,,,D*4A\r\n$GPGGA,120000,2550.7792,S,02814.9818,E,1,,,,,,,,\r");
    EXPECT_EQ(f.st.epfdFix.utcDay, 20);
    EXPECT_FALSE(RxReady());
    EXPECT_EQ(f.st.epfdFixQuality, 0) << "the GGA behind the RMC must wait for the next wake";

    TaskMakeReady(f.st, TASK_EPFD_RX);
    f.DrainTasks();
    EXPECT_EQ(f.st.epfdFixQuality, 1);
}

TEST_F(EpfdRx, ShortSentenceDoesNotReuseTheFieldsOfAnEarlierOne) {
    Feed(GGA_FIX);
    Feed("$GPGGA,120001\r\n"); // no quality field: no fix, not the old "1"
    EXPECT_EQ(f.st.epfdFixQuality, 0);
    Feed("$GPGGA,0930,25,S,028,E,1\r\n"); // digits past a field's end read as 0
    EXPECT_EQ(f.st.epfdFix.utcHour, 9);
    EXPECT_EQ(f.st.epfdFix.utcMinute, 30);
    EXPECT_EQ(f.st.epfdFix.utcSecond, 0);
    EXPECT_EQ(f.st.epfdFix.latDegrees, 25);
    EXPECT_EQ(f.st.epfdFix.latMinutes, 0);
    EXPECT_EQ(f.st.epfdFix.latFraction, 0);
    EXPECT_EQ(f.st.epfdFix.lonDegrees, 28);
    EXPECT_EQ(f.st.epfdFix.lonFraction, 0);
}

TEST_F(EpfdRx, OverlongFieldsWrapAndExtraFieldsPileIntoTheLast) {
    // A 30-character time field keeps its last three characters at the front of the slot.
    Feed("$GPGGA,123456789012345678901234567890,2550.7792,S,02814.9818,E,1\r\n");
    EXPECT_EQ(std::string(f.st.epfd.fields[1].data()), "890");
    std::string many = "$GPXXX";
    for (int i = 1; i <= 40; ++i) {
        many += "," + std::to_string(i);
    }
    Feed(many + "\r\n");
    EXPECT_EQ(f.st.epfd.fieldIndex, EPFD_FIELD_COUNT - 1);
    EXPECT_EQ(std::string(f.st.epfd.fields[EPFD_FIELD_COUNT - 1].data()), "40");
}

TEST_F(EpfdRx, WakesAfter32CharactersAtEveryCrAndAtEveryDollar) {
    auto put = [&](char c) {
        f.st.regs.EpfdRxData() = static_cast<uint8_t>(c);
        EpfdRxInterrupt(f.st);
    };
    for (int i = 0; i < 31; ++i) {
        put('x');
    }
    EXPECT_FALSE(RxReady());
    put('x');
    EXPECT_TRUE(RxReady()) << "32nd character";
    EXPECT_EQ(f.st.epfdChannel.rxCount, 0);

    for (const char wake : {'\r', '$'}) {
        f.DrainTasks();
        put('a');
        EXPECT_FALSE(RxReady());
        put(wake);
        EXPECT_TRUE(RxReady()) << int{wake};
        EXPECT_EQ(f.st.epfdChannel.rxCount, 0) << "the count restarts at a wake";
    }
    f.DrainTasks();
    put('\n');
    EXPECT_FALSE(RxReady()) << "LF is not a wake";
    EXPECT_EQ(f.st.epfdChannel.rxCount, 1);
}

class EpfdControl : public ::testing::Test {
protected:
    StationFixture f;
    TaskSlot& slot = f.st.tasks.slots[TASK_EPFD_CONTROL];

    void SetUp() override { f.st.debugLevel = 2; }

    // One run of task 1, as the dispatcher would make it.
    void Run() { slot.handler(f.st, slot); }
    std::string LastCommand() const {
        return std::string(f.st.sentenceOut.text.data(), f.st.sentenceOut.length);
    }
    static std::string Trace(const char* text) {
        return std::string("$PKWO,3,02,02,") + text + "\r\n";
    }
};

TEST_F(EpfdControl, SwitchToNmeaMessageIsTheExactSirfFrame) {
    constexpr uint8_t expected[32] = {0xA0, 0xA2, 0x00, 0x18, 0x81, 0x02, 0x01, 0x01,
                                      0x00, 0x01, 0x05, 0x01, 0x05, 0x01, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,
                                      0x00, 0x01, 0x12, 0xC0, 0x01, 0x6A, 0xB0, 0xB3};
    EXPECT_EQ(std::memcmp(SwitchToNmeaMessage.data(), expected, sizeof expected), 0);
}

TEST_F(EpfdControl, ColdSequenceRunsItsTwentyFiveStepsInOrder) {
    enum Check : uint8_t { NONE, BAUD, COMMAND };
    struct Step {
        const char* trace;
        Check check;
        uint8_t clockSelect; // BAUD
        uint8_t bitRate;     // BAUD
        const char* command; // COMMAND: the bytes handed to the receiver
    };
    const Step steps[] = {
        {"EPFD_CB_POWER_ON", NONE, 0, 0, nullptr},
        {"EPFD_CB_INITIALIZATION", NONE, 0, 0, nullptr},
        {"EPFD_CB_SET_BINARY_BAUD_RATE 38400", BAUD, 0x10, 47, nullptr},
        {"EPFD_CB_SET_BINARY_STRINGS 38400", NONE, 0, 0, nullptr},
        {"EPFD_CB_SET_BINARY_BAUD_RATE 19200", BAUD, 0x10, 95, nullptr},
        {"EPFD_CB_SET_BINARY_STRINGS 19200", NONE, 0, 0, nullptr},
        {"EPFD_CB_SET_BINARY_BAUD_RATE 9600", BAUD, 0x10, 191, nullptr},
        {"EPFD_CB_SET_BINARY_STRINGS 9600", NONE, 0, 0, nullptr},
        {"EPFD_CB_SET_BINARY_BAUD_RATE 4800", BAUD, 0x11, 47, nullptr},
        {"EPFD_CB_SET_BINARY_STRINGS 4800", NONE, 0, 0, nullptr},
        {"EPFD_CB_SET_NMEA_BAUD_RATE 38400", BAUD, 0x10, 47, nullptr},
        {"EPFD_CB_SET_NMEA_STRINGS 38400", COMMAND, 0, 0, "  $PSRF100,1,4800,8,1,0*0E\r\n"},
        {"EPFD_CB_SET_BINARY_BAUD_RATE 19200", BAUD, 0x10, 95, nullptr},
        {"EPFD_CB_SET_NMEA_STRINGS 19200", COMMAND, 0, 0, "  $PSRF100,1,4800,8,1,0*0E\r\n"},
        {"EPFD_CB_SET_BINARY_BAUD_RATE 9600", BAUD, 0x10, 191, nullptr},
        {"EPFD_CB_SET_NMEA_STRINGS 9600", COMMAND, 0, 0, "  $PSRF100,1,4800,8,1,0*0E\r\n"},
        {"EPFD_CB_SET_NMEA_BAUD_RATE 4800", BAUD, 0x11, 47, nullptr},
        {"EPFD_CB_SET_NMEA_STRINGS 4800", COMMAND, 0, 0, "  $PSRF100,1,4800,8,1,0*0E\r\n"},
        {"EPFD_CB_SET_DGPS_PORT", COMMAND, 0, 0, "$PSRF102,4800,8,1,0*11\r\n"},
        {"EPFD_CB_SET_NO_GLL_STRINGS", COMMAND, 0, 0, "$PSRF103,01,00,00,01*25\r\n"},
        {"EPFD_CB_SET_NO_GSA_STRINGS", COMMAND, 0, 0, "$PSRF103,02,00,00,01*26\r\n"},
        {"EPFD_CB_SET_NO_GSV_STRINGS", COMMAND, 0, 0, "$PSRF103,03,00,00,01*27\r\n"},
        {"EPFD_CB_SET_NO_RMC_STRINGS", COMMAND, 0, 0, "$PSRF103,04,00,00,01*20\r\n"},
        {"EPFD_CB_SET_NO_VTG_STRINGS", COMMAND, 0, 0, "$PSRF103,05,00,00,01*21\r\n"},
        {"EPFD_CB_TERMINATE_INITIALISATION", NONE, 0, 0, nullptr},
    };
    f.st.slotClock.mode = BOOT_MODE;
    TaskPost(f.st, TASK_EPFD_CONTROL, 2, 0, 0);
    TaskArm(f.st, TASK_EPFD_CONTROL);

    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        ASSERT_EQ(slot.msgArg, i);
        // Characters left unread must be dropped by every bit-rate change.
        f.st.regs.EpfdRxData() = 'x';
        EpfdRxInterrupt(f.st);
        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace(step.trace));
        if (step.check == BAUD) {
            EXPECT_EQ(f.st.regs.EpfdUart.clockSelect, step.clockSelect);
            EXPECT_EQ(f.st.regs.EpfdUart.bitRate, step.bitRate);
            EXPECT_EQ(f.st.regs.EpfdUart.levelA, 3);
            EXPECT_EQ(f.st.regs.EpfdUart.levelB, 1);
            EXPECT_TRUE(f.st.epfdChannel.rx.Empty());
        } else {
            EXPECT_FALSE(f.st.epfdChannel.rx.Empty());
        }
        if (step.check == COMMAND) {
            EXPECT_EQ(LastCommand(), step.command);
            EXPECT_EQ(f.st.sentenceOut.text[f.st.sentenceOut.length], '\0');
        }
        if (i == 0) {
            EXPECT_EQ(f.st.epfd.powered, 1);
            EXPECT_EQ(f.st.regs.ControlPort & EPFD_SUPPLY_BITS, 0) << "supply on";
            EXPECT_TRUE(f.host.HasCall("PanelSetEpfdPower 1"));
        }
    }
    EXPECT_EQ(slot.msgArg, 24) << "the last step does not advance";
    EXPECT_EQ(slot.armed, 0);
    EXPECT_EQ(slot.countdown, 1);
    EXPECT_EQ(f.st.slotClock.mode, BOOT_MODE);
    EXPECT_EQ(f.st.epfd.powered, 1);
}

TEST_F(EpfdControl, PowerOnAndOffSetTheirRegistersAndPanel) {
    RegisterFile& r = f.st.regs;
    r.IoReg1 = 0x0F;
    r.IoReg3 = 0x06;
    r.IoReg5 = 0x00;
    r.IoReg6 = 0x00;
    r.IoReg7 = 0x04;
    EpfdPowerOn(f.st);
    EXPECT_EQ(r.IoReg1, 0x2C);
    EXPECT_EQ(r.IoReg2 & 0x08, 0x08);
    EXPECT_EQ(r.IoReg4, 0x33);
    EXPECT_EQ(r.IoReg6 & 0x04, 0x04);
    EXPECT_EQ(r.IoReg7 & 0x04, 0);
    EXPECT_EQ(r.ControlPort & EPFD_SUPPLY_BITS, 0);
    EXPECT_FALSE(r.LatchStrobe());
    EXPECT_EQ(f.st.epfd.powered, 1);

    f.st.epfdFixQuality = 3;
    f.host.panelCalls.clear();
    EpfdPowerOff(f.st);
    EXPECT_EQ(r.IoReg1, 0x00);
    EXPECT_EQ(r.IoReg2 & 0x08, 0);
    EXPECT_EQ(r.IoReg3, 0x00);
    EXPECT_EQ(r.IoReg4, 0x3F);
    EXPECT_EQ(r.IoReg5 & 0x06, 0x06);
    EXPECT_EQ(r.IoReg6 & 0x06, 0);
    EXPECT_EQ(r.ControlPort & EPFD_SUPPLY_BITS, EPFD_SUPPLY_BITS);
    EXPECT_FALSE(r.LatchStrobe());
    EXPECT_EQ(f.st.epfd.powered, 0);
    EXPECT_EQ(f.st.epfdFixQuality, 0);
    EXPECT_EQ(f.host.panelCalls,
              (std::vector<std::string>{"PanelSetEpfdPower 0", "PanelSetFix 0"}));
}

TEST_F(EpfdControl, WakeUpFromOffPowersOnAndEndsInTheModeOfItsWord) {
    for (const uint16_t word : {uint16_t{RUN_MODE}, uint16_t{SUSPEND_MODE}}) {
        SCOPED_TRACE("word " + std::to_string(word));
        EpfdPowerOff(f.st);
        f.st.slotClock.mode = BOOT_MODE;
        TaskPost(f.st, TASK_EPFD_CONTROL, 3, word, 25);
        TaskArm(f.st, TASK_EPFD_CONTROL);
        f.host.TakeOutput();

        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_WB_POWER_ON"));
        EXPECT_EQ(f.st.epfd.powered, 1);
        EXPECT_EQ(f.st.tasks.slots[TASK_EVENTS].armed, 1) << "an event scan starts";
        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_WB_INITIALIZATION"));
        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_WB_SET_NMEA_STRINGS"));
        EXPECT_EQ(LastCommand(), "$PSRF100,1,4800,8,1,0*0E\r\n");
        EXPECT_EQ(f.st.slotClock.mode, BOOT_MODE);
        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_WB_TERMINATE_INITIALISATION"));
        EXPECT_EQ(f.st.slotClock.mode, word);
        EXPECT_EQ(slot.armed, 0);
        EXPECT_EQ(slot.countdown, 1);
    }
}

// A receiver that is on already (a wake slot that came round again after the
// clock was pulled back to UTC) is not switched again, and the wake-up still
// ends in the mode it was posted with, one step a period as from off.
TEST_F(EpfdControl, WakeUpWhileOnCompletesWithoutSwitchingThePower) {
    for (const uint16_t word : {uint16_t{RUN_MODE}, uint16_t{SUSPEND_MODE}}) {
        SCOPED_TRACE("word " + std::to_string(word));
        EpfdPowerOn(f.st);
        f.st.slotClock.mode = BOOT_MODE;
        TaskPost(f.st, TASK_EPFD_CONTROL, 3, word, 25);
        TaskArm(f.st, TASK_EPFD_CONTROL);
        TaskPost(f.st, TASK_EVENTS, 9, 9, 9);
        TaskDisarm(f.st, TASK_EVENTS);
        f.host.TakeOutput();
        f.host.panelCalls.clear();

        Run();
        EXPECT_EQ(f.host.TakeOutput(), "") << "no power-on step to trace";
        const TaskSlot& events = f.st.tasks.slots[TASK_EVENTS];
        EXPECT_EQ(events.armed, 1) << "an event scan starts";
        EXPECT_EQ(events.msgCode, 0);
        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_WB_INITIALIZATION"));
        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_WB_SET_NMEA_STRINGS"));
        EXPECT_EQ(f.st.slotClock.mode, BOOT_MODE);
        Run();
        EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_WB_TERMINATE_INITIALISATION"));
        EXPECT_EQ(f.st.slotClock.mode, word);
        EXPECT_EQ(slot.armed, 0);
        EXPECT_EQ(slot.countdown, 1);
        EXPECT_EQ(f.st.epfd.powered, 1);
        EXPECT_TRUE(f.host.panelCalls.empty()) << "the power is not switched again";
    }
}

// The wake slot hit a second time while the first wake-up is under way: the
// new post starts the sequence again, and it runs to its end.
TEST_F(EpfdControl, WakeUpPostedAgainMidwayStillReachesItsMode) {
    f.st.slotClock.mode = SUSPEND_MODE;
    TaskPost(f.st, TASK_EPFD_CONTROL, 3, RUN_MODE, 25);
    TaskArm(f.st, TASK_EPFD_CONTROL);
    Run(); // powered on
    Run(); // initialisation
    ASSERT_EQ(f.st.epfd.powered, 1);
    TaskPost(f.st, TASK_EPFD_CONTROL, 3, RUN_MODE, 25);
    TaskArm(f.st, TASK_EPFD_CONTROL);
    for (int run = 0; run < 4; ++run) {
        EXPECT_EQ(f.st.slotClock.mode, SUSPEND_MODE) << "run " << run;
        Run();
    }
    EXPECT_EQ(f.st.slotClock.mode, RUN_MODE);
    EXPECT_EQ(slot.armed, 0);
}

TEST_F(EpfdControl, PowerOffSetsTheModeAndLeavesCountdownOneForTheNextArming) {
    EpfdPowerOn(f.st);
    f.st.epfdFixQuality = 1;
    f.st.slotClock.mode = RUN_MODE;
    TaskPost(f.st, TASK_EPFD_CONTROL, 1, 2, 0);
    TaskArm(f.st, TASK_EPFD_CONTROL);
    Run();
    EXPECT_EQ(f.host.TakeOutput(), Trace("EPFD_POWER_OFF"));
    EXPECT_EQ(f.st.epfd.powered, 0);
    EXPECT_EQ(f.st.epfdFixQuality, 0);
    EXPECT_EQ(f.st.slotClock.mode, SUSPEND_MODE);
    EXPECT_EQ(slot.armed, 0);
    EXPECT_EQ(slot.countdown, 1);

    // Disarmed, the task is not counted; armed again it is due at the very next tick.
    TaskTimerTick(f.st);
    EXPECT_NE(slot.state, READY);
    TaskArm(f.st, TASK_EPFD_CONTROL);
    TaskTimerTick(f.st);
    EXPECT_EQ(slot.state, READY);
}

TEST_F(EpfdControl, UnknownCodesAndStepsLeaveTheReceiverAlone) {
    const struct {
        uint8_t code;
        uint8_t arg;
    } cases[] = {{0, 0}, {4, 0}, {255, 25}, {2, 25}, {2, 200}, {3, 0}, {3, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " arg " + std::to_string(c.arg));
        TaskPost(f.st, TASK_EPFD_CONTROL, c.code, RUN_MODE, c.arg);
        Run();
        EXPECT_EQ(f.host.TakeOutput(), "");
        EXPECT_EQ(f.st.epfd.powered, 0);
        EXPECT_EQ(f.st.slotClock.mode, BOOT_MODE);
    }
}

} // namespace
} // namespace skerry::test
