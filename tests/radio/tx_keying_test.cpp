// SPDX-License-Identifier: MIT
#include "radio/tx_keying.h"

#include "tests/radio/radio_examples.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace skerry::test {
namespace {

// Counts the viewer openings that the end of a burst asks for.
struct ViewerProbe : LoopPeripherals {
    bool checked = false;
    int opened = 0;
    bool TxWaveformChecked() override { return checked; }
    void ViewerOpen(const TxSampleBuffer&) override { ++opened; }
};

struct TxKeying : ::testing::Test, StationFixture {
    RegisterFile& r = st.regs;
    TxSampleBuffer& tx = st.txSamples;

    void ClearEndPosts() {
        for (const uint8_t id : {TASK_EPFD_CONTROL, TASK_BEACON_CONTROL}) {
            TaskSlot& s = st.tasks.slots[id];
            s.state = s.restState;
            s.msgCode = 99;
            s.msgWord = 99;
        }
    }
    bool EndPosted() const {
        const TaskSlot& epfd = st.tasks.slots[TASK_EPFD_CONTROL];
        const TaskSlot& beacon = st.tasks.slots[TASK_BEACON_CONTROL];
        return epfd.state == READY && epfd.msgCode == 1 && epfd.msgWord == 2 && epfd.msgArg == 0 &&
               beacon.state == READY && beacon.msgCode == 0;
    }
    void SetSamples(std::initializer_list<uint8_t> values) {
        tx.sampleCount = static_cast<uint16_t>(values.size());
        std::copy(values.begin(), values.end(), tx.samples.begin());
    }
};

TEST_F(TxKeying, InitLeavesTheTransmitterOff) {
    EXPECT_EQ(tx.txEnableValue, 6);
    EXPECT_EQ(tx.sampleCount, 0);
    EXPECT_FALSE(r.SampleTimerRun());
    EXPECT_NE(r.sampleTimerControl & 0x04, 0);
    EXPECT_EQ(r.SampleChannelEnable, 0);
    EXPECT_EQ(r.ModulatorDac, 127);
    EXPECT_EQ(r.PaLevelDac, 0);
    EXPECT_EQ(r.IoReg8 & 0x03, 0x03);
    EXPECT_EQ(r.txConfig, 7);
    EXPECT_EQ(r.txTimerConfig, 0x8000);
}

TEST_F(TxKeying, FrameKeyingProgramsBothChannels) {
    SetSamples({1, 2, 3});
    r.SampleTimerCounter = 55;
    TxKeyOnFrame(st);
    EXPECT_TRUE(r.SampleTimerRun());
    EXPECT_EQ(r.SampleTimerCounter, 0);
    EXPECT_EQ(r.SampleTimerPeriod, 383);
    EXPECT_EQ(r.DmaMode, 153);
    EXPECT_EQ(r.ModulatorDac, 128);
    EXPECT_EQ(r.SampleChannelControl, 10);
    EXPECT_EQ(r.PaChannelControl, 10);
    EXPECT_EQ(r.SampleChannelCount, 3);
    EXPECT_EQ(r.PaChannelCount, 3);
    EXPECT_EQ(r.SampleChannelReloadCount, 3);
    EXPECT_EQ(r.PaChannelReloadCount, 3);
    EXPECT_EQ(r.SampleChannelSource, tx.samples.data());
    EXPECT_EQ(r.PaChannelSource, tx.paLevels.data());
    EXPECT_EQ(r.SampleChannelDest, DacTarget::Modulator);
    EXPECT_EQ(r.PaChannelDest, DacTarget::PaLevel);
    EXPECT_EQ(r.SampleChannelEnable, 6);
    EXPECT_EQ(r.PaChannelEnable, 6);
}

TEST_F(TxKeying, TestKeyingUsesTheSampleChannelOnly) {
    SetSamples({1, 2});
    r.PaLevelDac = 158; // set by the carrier test
    TxKeyOnTest(st);
    EXPECT_TRUE(r.SampleTimerRun());
    EXPECT_EQ(r.DmaMode, 11);
    EXPECT_EQ(r.SampleChannelReloadSource, tx.samples.data());
    EXPECT_EQ(r.SampleChannelEnable, 6);
    EXPECT_EQ(r.PaChannelEnable, 0);
    EXPECT_EQ(r.PaChannelControl, 0);
    EXPECT_EQ(r.ModulatorDac, 127);
    EXPECT_EQ(r.PaLevelDac, 158);
}

TEST_F(TxKeying, EmptyBurstEndsOnTheFirstPass) {
    ClearEndPosts();
    r.ControlPort = 0x0F | TX_ENABLE | PA_ENABLE | CHANNEL_A_SELECT;
    TxKeyOnFrame(st); // nothing built since start-up
    loop.RunPass();
    EXPECT_FALSE(r.SampleTimerRun());
    EXPECT_EQ(r.SampleChannelEnable, 0);
    EXPECT_EQ(r.PaChannelEnable, 0);
    EXPECT_EQ(r.ControlPort, 0x0F);
    // The pass's dispatch ran task 1 already; the beacon post is still waiting.
    EXPECT_EQ(st.tasks.slots[TASK_BEACON_CONTROL].msgCode, 0);
}

TEST_F(TxKeying, EndOfTransmissionPostsBothReceiversOff) {
    ClearEndPosts();
    r.ControlPort = 0x0F | TX_LINE_BITS;
    TxPlaybackEnd(st);
    TxEnd(st);
    EXPECT_TRUE(EndPosted());
    EXPECT_EQ(r.ControlPort, 0x0F);
    EXPECT_EQ(r.ModulatorDac, 127);
    EXPECT_EQ(r.PaLevelDac, 0);
    EXPECT_EQ(r.SampleChannelControl, 0);
    EXPECT_EQ(r.PaChannelControl, 0);
}

// Playback through the real loop: N samples take N + 1 passes, the last one ending it.
TEST(TxPlayback, BurstOfNSamplesTakesNPlusOnePasses) {
    RecordingHost host;
    Station st{host};
    FirmwareStart(st);
    ViewerProbe probe;
    probe.checked = true;
    ProcessorLoop loop{st, probe};
    const std::vector<uint8_t> burst = {10, 20, 30, 40, 50};
    st.txSamples.sampleCount = static_cast<uint16_t>(burst.size());
    std::copy(burst.begin(), burst.end(), st.txSamples.samples.begin());
    TxKeyOnFrame(st);
    for (const std::size_t id : {TASK_EPFD_CONTROL, TASK_BEACON_CONTROL}) {
        st.tasks.slots[id].msgCode = 99;
    }

    std::vector<uint8_t> played;
    for (std::size_t i = 0; i < burst.size(); ++i) {
        loop.RunPass();
        played.push_back(static_cast<uint8_t>(st.regs.SimTxSample[0]));
        EXPECT_EQ(st.regs.SimTxLevel[0], 100);
        ASSERT_TRUE(st.regs.SampleTimerRun()) << "pass " << i + 1;
    }
    EXPECT_EQ(played, burst);
    EXPECT_EQ(probe.opened, 0);
    loop.RunPass();
    EXPECT_FALSE(st.regs.SampleTimerRun());
    EXPECT_EQ(probe.opened, 1);
    EXPECT_EQ(st.tasks.slots[TASK_BEACON_CONTROL].msgCode, 0);
    loop.RunPass();
    EXPECT_EQ(st.regs.SimTxLevel[0], 0);
}

TEST_F(TxKeying, KeyOffStopsABurstWithoutTheEndPosts) {
    SetSamples({1, 2, 3, 4, 5, 6, 7, 8});
    r.ControlPort = 0x0F | TX_LINE_BITS;
    TxKeyOnFrame(st);
    loop.RunPasses(3);
    ClearEndPosts();
    TxKeyOff(st);
    EXPECT_EQ(r.ControlPort, 0x0F);
    EXPECT_EQ(r.ModulatorDac, 127);
    EXPECT_EQ(r.PaLevelDac, 0);
    loop.RunPasses(20);
    EXPECT_EQ(st.tasks.slots[TASK_EPFD_CONTROL].msgCode, 99);
    EXPECT_EQ(st.tasks.slots[TASK_BEACON_CONTROL].msgCode, 99);
    EXPECT_EQ(r.SimTxLevel[0], 0);

    // Keyed again later, the burst plays from its first sample.
    TxKeyOnFrame(st);
    loop.RunPass();
    EXPECT_EQ(r.SimTxSample[0], 1);
}

TEST_F(TxKeying, BuiltFramePlaysItsWholeWaveform) {
    SetUpExampleAton(st);
    TaskReportAssembly(st, st.tasks.slots[TASK_REPORT_ASSEMBLY]);
    TaskPost(st, TASK_TX_BUILD, 21, 0, 'A');
    TaskTxBuild(st, st.tasks.slots[TASK_TX_BUILD]);
    TxKeyOnFrame(st);
    std::vector<uint8_t> played;
    for (int pass = 0; pass < 3472; ++pass) {
        loop.RunPass();
        played.push_back(static_cast<uint8_t>(r.SimTxSample[0]));
    }
    EXPECT_TRUE(r.SampleTimerRun());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), tx.samples.begin()));
    loop.RunPass();
    EXPECT_FALSE(r.SampleTimerRun());
}

} // namespace
} // namespace skerry::test
