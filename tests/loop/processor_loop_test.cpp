// SPDX-License-Identifier: MIT
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace skerry::test {
namespace {

// Counts the loop's calls on the host side, notes the pass of each second and
// what the end of each playback is told, in order.
struct CountingPeripherals : LoopPeripherals {
    const LoopCounters* counters = nullptr;
    std::vector<uint64_t> secondPasses;
    std::vector<std::string> burstCalls;
    int viewerOpens = 0;
    bool txWaveform = false;
    void EpfdSimSecond(EpfdFeedBuffer&) override { secondPasses.push_back(counters->passes); }
    void PlaybackEnded(const Station& s, uint64_t pass) override {
        burstCalls.push_back("ended at " + std::to_string(pass) + ": " +
                             std::to_string(s.txSamples.sampleCount) + " samples, lines " +
                             std::to_string(s.regs.ControlPort & TX_LINE_BITS) +
                             (s.regs.SampleTimerRun() ? ", timer running" : ""));
    }
    bool TxWaveformChecked() override {
        burstCalls.emplace_back("checked?");
        return txWaveform;
    }
    void ViewerOpen(const TxSampleBuffer&) override {
        burstCalls.emplace_back("viewer");
        ++viewerOpens;
    }
};

struct LoopTest : ::testing::Test {
    RecordingHost host;
    Station st{host};
    CountingPeripherals peripherals;
    ProcessorLoop loop{st, peripherals};
    void SetUp() override {
        FirmwareStart(st);
        peripherals.counters = &loop.counters();
    }
};

TEST_F(LoopTest, StartPostsTheConfigurationLoadAndGreets) {
    loop.Start();
    EXPECT_EQ(host.ppOutput, "$PKWO,2,1,Skerrylamp-S V2.0.4\r\n");
    EXPECT_EQ(host.ppOutput.size(), 31u);
    const TaskSlot& load = st.tasks.slots[TASK_CONFIG_LOAD];
    EXPECT_EQ(load.state, READY);
    EXPECT_EQ(load.msgCode, 0);
    EXPECT_EQ(load.msgWord, 0);
    EXPECT_EQ(load.msgArg, 0);
}

TEST_F(LoopTest, TheSimulatedSecondComesEvery100000Passes) {
    loop.RunPasses(300000);
    EXPECT_EQ(peripherals.secondPasses, (std::vector<uint64_t>{100000, 200000, 300000}));
}

TEST_F(LoopTest, TheTaskTimerTicksEvery1000Passes) {
    // Task 15 is armed with period 100: every tick takes one off its countdown.
    const TaskSlot& spare = st.tasks.slots[TASK_SPARE];
    loop.RunPasses(999);
    EXPECT_EQ(spare.countdown, 100);
    loop.RunPasses(1);
    EXPECT_EQ(spare.countdown, 99);
    loop.RunPasses(999);
    EXPECT_EQ(spare.countdown, 99);
    loop.RunPasses(1);
    EXPECT_EQ(spare.countdown, 98);
}

TEST_F(LoopTest, TheSlotClockTicksEvery2666Passes) {
    loop.RunPasses(2665);
    EXPECT_EQ(st.slotClock.slot, 2250);
    loop.RunPasses(1);
    EXPECT_EQ(st.slotClock.slot, 0) << "the first tick wraps the start-up slot";
    loop.RunPasses(2665);
    EXPECT_EQ(st.slotClock.slot, 0);
    loop.RunPasses(1);
    EXPECT_EQ(st.slotClock.slot, 1);
}

// The EPFD feed: one character every 26 passes, counted from the pass that first sees the flag.
TEST_F(LoopTest, TheEpfdFeedPacesItsCharacters) {
    const char text[] = "$GPRMC,1*00\r\n";
    const int length = static_cast<int>(std::strlen(text));
    std::memcpy(loop.feed().text.data(), text, sizeof text);
    loop.feed().pending = true;
    std::vector<uint64_t> deliveries;
    uint64_t clearedAt = 0;
    uint8_t lastSeen = 0;
    for (uint64_t pass = 1; pass <= 26u * (length + 2); ++pass) {
        const uint16_t before = st.epfdChannel.rx.writePos;
        loop.RunPass();
        if (st.epfdChannel.rx.writePos != before) {
            deliveries.push_back(pass);
            lastSeen = st.regs.EpfdRxData();
        }
        if (clearedAt == 0 && !loop.feed().pending) {
            clearedAt = pass;
        }
    }
    ASSERT_EQ(deliveries.size(), static_cast<size_t>(length));
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        EXPECT_EQ(deliveries[i], 26u * (i + 1)) << "character " << i;
    }
    EXPECT_EQ(lastSeen, '\n');
    EXPECT_EQ(clearedAt, 26u * (length + 1));
    EXPECT_EQ(loop.counters().EpfdFeedIndex, 0) << "reset on the pass after the clear";
}

TEST_F(LoopTest, ATransmissionOfNSamplesTakesNPlusOnePasses) {
    constexpr uint16_t kSamples = 40;
    st.txSamples.sampleCount = kSamples;
    for (uint16_t i = 0; i < kSamples; ++i) {
        st.txSamples.samples[i] = static_cast<uint8_t>(100 + i);
    }
    TxKeyOnFrame(st);
    peripherals.txWaveform = true;
    for (uint16_t i = 0; i < kSamples; ++i) {
        loop.RunPass();
        EXPECT_EQ(st.regs.SimTxSample[0], 100 + i);
        EXPECT_EQ(st.regs.SimTxSample[1], 100 + i);
        EXPECT_EQ(st.regs.SimTxLevel[0], 100);
        ASSERT_TRUE(st.regs.SampleTimerRun()) << "still playing at pass " << i + 1;
    }
    EXPECT_EQ(st.tasks.slots[TASK_EPFD_CONTROL].state, 1) << "no end posts before the last pass";
    loop.RunPass();
    EXPECT_FALSE(st.regs.SampleTimerRun());
    EXPECT_EQ(peripherals.viewerOpens, 1);
    // The end posts happen in the last pass, whose dispatch then runs task 1 first.
    EXPECT_EQ(st.tasks.slots[TASK_BEACON_CONTROL].state, READY);
    EXPECT_EQ(st.tasks.slots[TASK_EPFD_CONTROL].msgCode, 1);
    EXPECT_EQ(st.tasks.slots[TASK_EPFD_CONTROL].msgWord, 2);
    loop.RunPass();
    EXPECT_EQ(st.regs.SimTxLevel[0], 0);
}

TEST_F(LoopTest, ASampleCountOfZeroEndsOnTheFirstPass) {
    st.txSamples.sampleCount = 0;
    TxKeyOnFrame(st);
    loop.RunPass();
    EXPECT_FALSE(st.regs.SampleTimerRun());
    EXPECT_EQ(peripherals.viewerOpens, 0) << "TX waveform unchecked";
    EXPECT_EQ(st.tasks.slots[TASK_EPFD_CONTROL].msgWord, 2);
}

// The taps take each burst at the end of its playback, whatever the check
// box says and whenever the loop reads it: once, at the pass that ends it,
// while the burst and the transmitter's lines are still as they played.
TEST_F(LoopTest, TheEndOfEveryPlaybackIsToldOnceWhateverTheCheckBox) {
    const uint8_t lines = TX_ENABLE | PA_ENABLE | CHANNEL_B_SELECT;
    for (const bool checked : {false, true}) {
        for (const uint16_t samples : {uint16_t{40}, uint16_t{0}}) {
            SCOPED_TRACE(std::to_string(samples) + (checked ? " samples, checked" : " samples"));
            peripherals.burstCalls.clear();
            peripherals.txWaveform = checked;
            st.txSamples.sampleCount = samples;
            st.regs.ControlPort |= lines;
            TxKeyOnFrame(st);
            const uint64_t keyedAt = loop.counters().passes;
            loop.RunPasses(samples + 5u);
            std::vector<std::string> expected = {"ended at " +
                                                     std::to_string(keyedAt + samples + 1u) + ": " +
                                                     std::to_string(samples) + " samples, lines " +
                                                     std::to_string(lines) + ", timer running",
                                                 "checked?"};
            if (checked) {
                expected.emplace_back("viewer");
            }
            EXPECT_EQ(peripherals.burstCalls, expected);
            EXPECT_FALSE(st.regs.SampleTimerRun());
            EXPECT_EQ(st.regs.ControlPort & TX_LINE_BITS, 0) << "the end routines ran after";
        }
    }
}

TEST_F(LoopTest, AStoppedTransferRestartsFromItsFirstSample) {
    st.txSamples.sampleCount = 10;
    for (uint8_t i = 0; i < 10; ++i) {
        st.txSamples.samples[i] = static_cast<uint8_t>(i + 1);
    }
    TxKeyOnFrame(st);
    loop.RunPasses(4);
    EXPECT_EQ(st.regs.SimTxSample[0], 4);
    TxKeyOff(st);
    loop.RunPass();
    EXPECT_EQ(st.regs.SimTxLevel[0], 0);
    EXPECT_NE(st.tasks.slots[TASK_EPFD_CONTROL].state, READY) << "no end posts after a key-off";
    TxKeyOnFrame(st);
    loop.RunPass();
    EXPECT_EQ(st.regs.SimTxSample[0], 1);
}

TEST_F(LoopTest, ReceivedBytesEnterTheRingAtTheLinesRate) {
    // 38400 baud 8N1: one character every 26 passes, the first at once.
    std::vector<uint8_t> bytes(200, 'x');
    ASSERT_EQ(loop.inbox().PostPpBytes(bytes.data(), bytes.size()), 200u);
    loop.RunPass();
    EXPECT_EQ(st.ppChannel.rx.writePos, 1);
    loop.RunPasses(PASSES_PER_PP_CHAR - 1);
    EXPECT_EQ(st.ppChannel.rx.writePos, 1) << "the line is busy with the first character";
    loop.RunPass();
    EXPECT_EQ(st.ppChannel.rx.writePos, 2);
    loop.RunPasses(198 * PASSES_PER_PP_CHAR);
    EXPECT_EQ(st.ppChannel.rx.writePos, 200);
    EXPECT_EQ(loop.inbox().Pending(), 0);
    // An idle line keeps its pace: a byte arriving now still waits its turn.
    const uint8_t one = 'y';
    loop.inbox().PostPpBytes(&one, 1);
    loop.RunPasses(PASSES_PER_PP_CHAR - 1);
    EXPECT_EQ(st.ppChannel.rx.writePos, 200);
    loop.RunPass();
    EXPECT_EQ(st.ppChannel.rx.writePos, 201);
}

TEST_F(LoopTest, TwoCommandsInOneWriteBothAct) {
    // The station keeps one pending command. Fed at the line's rate, the first
    // is taken by the command task while the second is still on the line, as
    // on a real serial port; handed over at once, the second overwrote it.
    loop.Start();
    ASSERT_TRUE(
        loop.RunUntil([&] { return st.tasks.slots[TASK_CONFIG_LOAD].state != READY; }, 100000));
    host.ppOutput.clear();
    const std::string two = "$PKWO,1,43,2,0\r\n$PKWO,1,45,0,0\r\n";
    loop.inbox().PostPpBytes(reinterpret_cast<const uint8_t*>(two.data()), two.size());
    loop.RunPasses(200000);
    EXPECT_EQ(st.debugLevel, 2) << "the trace command acted";
    EXPECT_NE(host.ppOutput.find("$PKWO,2,17,"), std::string::npos)
        << "the dump came: " << host.ppOutput;
}

// What a paced runner may sleep through: the quiet passes and the ticks that
// only count the timed tasks down. Stepped pass by pass, such a stretch makes
// no call to the host side and readies no task, wherever it starts.
TEST_F(LoopTest, UnseenPassesMakeNoCallAndReadyNoTask) {
    host.recordSlotDisplays = true;
    loop.Start();
    loop.RunPasses(PASSES_PER_SECOND);
    TaskArm(st, TASK_EVENTS); // a third timed task, counting from its own countdown
    for (int stretch = 0; stretch < 300; ++stretch) {
        if (stretch % 10 == 0) {
            // Received bytes only fill the ring until one wakes the interpreter.
            const std::string query =
                stretch % 20 == 0 ? "$PKWO,2,0\r\n" : "$PKWO,2,2,0123456789012345\r\n";
            loop.inbox().PostPpBytes(reinterpret_cast<const uint8_t*>(query.data()), query.size());
        }
        if (loop.InboxWaiting()) {
            loop.RunPasses(1); // a runner takes what waits before it sleeps
        }
        const uint64_t unseen = loop.UnseenPassesAhead();
        const std::size_t calls = host.panelCalls.size();
        const std::size_t output = host.ppOutput.size();
        const std::size_t seconds = peripherals.secondPasses.size();
        for (uint64_t i = 0; i < unseen; ++i) {
            loop.RunPass();
            ASSERT_EQ(st.tasks.maybeReady, 0) << "stretch " << stretch << " pass " << i;
        }
        EXPECT_EQ(host.panelCalls.size(), calls);
        EXPECT_EQ(host.ppOutput.size(), output);
        EXPECT_EQ(peripherals.secondPasses.size(), seconds);
        loop.RunPasses(1 +
                       static_cast<uint64_t>(stretch % 7)); // the pass that acts, and a few more
    }
    EXPECT_NE(host.ppOutput.find("$PKWO,2,1,"), std::string::npos) << "the queries were answered";
    EXPECT_GT(loop.counters().passes, 300 * PASSES_PER_TICK) << "stretches longer than a tick";
}

TEST(HostInboxTest, AFullQueueTakesWhatFitsAndCallsTheListenerOnceWhenHalfIsFree) {
    HostInbox inbox;
    int calls = 0;
    inbox.SetPpRoomListener([&] { ++calls; });
    std::vector<uint8_t> bytes(HostInbox::PP_CAPACITY + 100);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(inbox.PostPpBytes(bytes.data(), bytes.size()), HostInbox::PP_CAPACITY);
    EXPECT_EQ(inbox.PostPpBytes(bytes.data(), 1), 0u);
    std::vector<uint8_t> out;
    PpLineFeed feed;
    while (inbox.PpQueued() > HostInbox::PP_CAPACITY / 2 + PpLineFeed::SIZE) {
        inbox.TakePpBytes(feed);
        out.insert(out.end(), feed.bytes.begin(), feed.bytes.begin() + feed.count);
    }
    EXPECT_EQ(calls, 0);
    inbox.TakePpBytes(feed);
    out.insert(out.end(), feed.bytes.begin(), feed.bytes.begin() + feed.count);
    EXPECT_EQ(calls, 1);
    // The rest is offered again, and everything comes out once, in order.
    std::size_t offered = HostInbox::PP_CAPACITY;
    offered += inbox.PostPpBytes(bytes.data() + offered, bytes.size() - offered);
    EXPECT_EQ(offered, bytes.size());
    while (inbox.Pending() != 0) {
        inbox.TakePpBytes(feed);
        out.insert(out.end(), feed.bytes.begin(), feed.bytes.begin() + feed.count);
    }
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(calls, 1);
}

TEST(PpReceive, WakesTheInterpreterAfterACarriageReturnOrSixteenCharacters) {
    struct Case {
        const char* text;
        int wakes;
        uint8_t counterAfter;
    };
    for (const Case c : {Case{"$PKWO,2,0\r", 1, 0}, // ten characters with a CR
                         Case{"0123456789012345678901234567890123456789", 2, 8},
                         Case{"012345678901234\r", 1, 0}}) { // the 16th is a CR
        StationFixture f;
        int wakes = 0;
        for (const char* p = c.text; *p != '\0'; ++p) {
            PpReceiveByte(f.st, static_cast<uint8_t>(*p));
            if (f.st.tasks.slots[TASK_PP_INTERPRETER].state == READY) {
                ++wakes;
                f.st.tasks.slots[TASK_PP_INTERPRETER].state = 1;
            }
        }
        EXPECT_EQ(wakes, c.wakes) << c.text;
        EXPECT_EQ(f.st.ppChannel.rxCount, c.counterAfter) << c.text;
        EXPECT_EQ(f.st.regs.PpRxData(), static_cast<uint8_t>(c.text[std::strlen(c.text) - 1]));
    }
}

} // namespace
} // namespace skerry::test
