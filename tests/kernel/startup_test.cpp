// SPDX-License-Identifier: MIT
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace skerry::test {
namespace {

TEST(FirmwareStart, RegistersTakeTheirStartUpValues) {
    StationFixture f;
    const RegisterFile& r = f.st.regs;
    EXPECT_EQ(r.ControlPort, 0x0F) << "both supplies off, transmitter lines clear";
    EXPECT_EQ(r.ModulatorDac, 0x7F);
    EXPECT_EQ(r.sampleTimerControl, 0x0E);
    EXPECT_FALSE(r.SampleTimerRun());
    EXPECT_EQ(r.SampleChannelEnable, 0);
    EXPECT_EQ(r.SampleChannelCount, 0);
    EXPECT_EQ(r.PaLevelDac, 0);
    EXPECT_EQ(r.latchRegister & 0x05, 0);
    EXPECT_EQ(r.StatusInputs, 0);
    EXPECT_EQ(r.TimerControl & 0x08, 0x08);
    EXPECT_EQ(r.IoReg1, 0);
    EXPECT_EQ(r.IoReg2 & 0x08, 0x08);
    EXPECT_EQ(r.IoReg3, 0);
    EXPECT_EQ(r.IoReg4, 0x33);
    EXPECT_EQ(r.IoReg5, 0);
    EXPECT_EQ(r.IoReg6, 0x44);
    EXPECT_EQ(r.IoReg7 & 0x04, 0);
    EXPECT_EQ(r.IoReg8 & 0x03, 0x03);
    EXPECT_EQ(r.AuxUart.bitRate, 95) << "AuxBaudDivisor for 2400 baud";
    EXPECT_EQ(r.SimTxLevel[0], 0);
    EXPECT_EQ(r.SimTxLevel[1], 0);

    EXPECT_EQ(f.st.slotClock.mode, BOOT_MODE);
    EXPECT_EQ(f.st.slotClock.bootCount, 0);
    EXPECT_EQ(f.st.slotClock.slot, 2250);
    EXPECT_EQ(f.st.epfdFixQuality, 0);
    EXPECT_EQ(f.st.epfd.powered, 0);
    EXPECT_EQ(f.st.beacon.powered, 0);
    EXPECT_EQ(f.st.txSamples.txEnableValue, 6);
}

TEST(FirmwareStart, PresetBitsAreOredInAndOtherRegistersStored) {
    StationFixture f;
    f.st.regs.IoReg2 = 0x81;
    f.st.regs.IoReg6 = 0x01;
    f.st.regs.IoReg7 = 0xFF;
    f.st.regs.IoReg1 = 0xFF;
    f.st.regs.ControlPort = 0xF0;
    FirmwareStart(f.st);
    EXPECT_EQ(f.st.regs.IoReg2, 0x89);
    EXPECT_EQ(f.st.regs.IoReg6, 0x45);
    EXPECT_EQ(f.st.regs.IoReg7, 0xFB);
    EXPECT_EQ(f.st.regs.IoReg1, 0x00);
    EXPECT_EQ(f.st.regs.ControlPort, 0x0F);
}

TEST(FirmwareStart, ChannelsAreProgrammed) {
    StationFixture f;
    struct Expect {
        const char* name;
        const UartRegs& uart;
        uint8_t clockSelect, bitRate, levelA, levelB;
    };
    const RegisterFile& r = f.st.regs;
    for (const Expect& e : {Expect{"presentation port", r.PpUart, 0x10, 47, 1, 1},
                            Expect{"EPFD", r.EpfdUart, 0x11, 47, 3, 1}}) {
        EXPECT_EQ(e.uart.uartMode, 5) << e.name;
        EXPECT_EQ(e.uart.enable, 5) << e.name;
        EXPECT_EQ(e.uart.clockSelect, e.clockSelect) << e.name;
        EXPECT_EQ(e.uart.bitRate, e.bitRate) << e.name;
        EXPECT_EQ(e.uart.levelA, e.levelA) << e.name;
        EXPECT_EQ(e.uart.levelB, e.levelB) << e.name;
    }
    EXPECT_EQ(r.AuxUart.levelA, 2);
    EXPECT_EQ(r.AuxUart.levelB, 2);
    EXPECT_EQ(r.AuxUart.uartMode, 5);
}

TEST(FirmwareStart, ConfigurationIsClearedButItsLastByteSurvives) {
    StationFixture f;
    std::fill_n(f.st.config.Bytes(), STATION_CONFIG_SIZE, uint8_t{0xA5});
    FirmwareStart(f.st);
    const uint8_t* bytes = f.st.config.Bytes();
    EXPECT_TRUE(std::all_of(bytes, bytes + 1007, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(bytes[1007], 0xA5);
}

TEST(FirmwareStart, RestartDiscardsUnreadInputAndTaskState) {
    StationFixture f;
    f.Receive("$PKWO");
    TaskMakeReady(f.st, TASK_COMMAND);
    FirmwareStart(f.st);
    EXPECT_TRUE(f.st.ppChannel.rx.Empty());
    EXPECT_EQ(f.st.ppChannel.rxCount, 0);
    EXPECT_NE(f.st.tasks.slots[TASK_COMMAND].state, READY);
}

struct DivisorCase {
    uint32_t baud;
    bool lowClockAllowed;
    uint8_t clockSelect;
    uint8_t bitRate;
};

class BitRateDivisorTest : public ::testing::TestWithParam<DivisorCase> {};

TEST_P(BitRateDivisorTest, GivesTheClockAndDivisor) {
    const DivisorCase c = GetParam();
    const BitRate rate = BitRateDivisor(c.baud, c.lowClockAllowed);
    EXPECT_EQ(rate.clockSelect, c.clockSelect);
    EXPECT_EQ(rate.bitRate, c.bitRate);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, BitRateDivisorTest,
    ::testing::Values(DivisorCase{4800, true, 0x11, 47}, DivisorCase{9600, true, 0x10, 191},
                      DivisorCase{19200, true, 0x10, 95}, DivisorCase{38400, true, 0x10, 47},
                      DivisorCase{2400, true, 0x11, 95},
                      // the presentation port never uses the slow clock
                      DivisorCase{38400, false, 0x10, 47}, DivisorCase{4800, false, 0x10, 127},
                      // 1200 baud on the fast clock: 1535, low 8 bits kept
                      DivisorCase{1200, false, 0x10, 0xFF}));

TEST(ChannelInit, EpfdReinitialisationDiscardsUnreadCharacters) {
    StationFixture f;
    f.st.epfdChannel.rx.Put('$');
    f.st.epfdChannel.rxCount = 5;
    EpfdChannelInit(f.st, 3, 1, 9600);
    EXPECT_TRUE(f.st.epfdChannel.rx.Empty());
    EXPECT_EQ(f.st.epfdChannel.rxCount, 0);
    EXPECT_EQ(f.st.regs.EpfdUart.clockSelect, 0x10);
    EXPECT_EQ(f.st.regs.EpfdUart.bitRate, 191);
}

TEST(ChannelInit, BeaconStopAndQueueRoutines) {
    StationFixture f;
    BeaconChannelInit(f.st, 1, 1, 4800);
    EXPECT_EQ(f.st.regs.BeaconUart.bitRate, 47);
    EXPECT_EQ(f.st.regs.BeaconUart.clockSelect, 0x11);
    BeaconChannelStop(f.st);
    EXPECT_EQ(f.st.regs.BeaconUart.levelA, 0);
    EXPECT_EQ(f.st.regs.BeaconUart.levelB, 0);
    EXPECT_EQ(f.st.regs.BeaconUart.enable, 0);
    f.st.beaconQueue.rx.Put(1);
    BeaconQueueInit(f.st);
    EXPECT_TRUE(f.st.beaconQueue.rx.Empty());
}

} // namespace
} // namespace skerry::test
