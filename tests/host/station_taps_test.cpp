// SPDX-License-Identifier: MIT
// The taps that take a station's bursts (the air's and the burst export's),
// chained in front of the loop's peripherals as a station unit chains them:
// each burst reaches every tap once, at the end of its playback, whatever the
// "TX waveform" check box says, and goes on down the chain.
#include "host/burst/burst_export.h"
#include "host/notify/notifier.h"
#include "host/station/air_tap.h"
#include "host/station/burst_tap.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace skerry::test {
namespace {

// The simulator's peripherals at the chain's end: what reaches them.
struct ChainEnd : LoopPeripherals {
    bool checked = false;
    std::vector<uint64_t> ended;
    int asked = 0;
    int viewerOpens = 0;
    void PlaybackEnded(const Station&, uint64_t pass) override { ended.push_back(pass); }
    bool TxWaveformChecked() override {
        ++asked;
        return checked;
    }
    void ViewerOpen(const TxSampleBuffer&) override { ++viewerOpens; }
};

struct Listener : BurstListener {
    std::vector<std::pair<uint16_t, uint64_t>> heard; // samples, pass
    void BurstEnded(const TxSampleBuffer& tx, uint64_t passes) override {
        heard.emplace_back(tx.sampleCount, passes);
    }
};

struct QuietNotifier : Notifier {
    void Notify(std::string_view, std::string_view) override {}
};

struct StationTaps : ::testing::Test {
    static constexpr uint16_t SAMPLES = 2000; // shorter than a slot
    static constexpr uint32_t MINUTE = 7;
    static constexpr uint16_t SLOT = 1500; // the first slot of second 40

    RecordingHost host;
    Station st{host};
    ChainEnd end;
    BurstTapPeripherals burstTap{end};
    AirTapPeripherals airTap{burstTap};
    ProcessorLoop loop{st, airTap};
    Listener listener;

    void SetUp() override {
        FirmwareStart(st);
        burstTap.SetListener(&listener);
        st.txSamples.sampleCount = SAMPLES;
        for (uint16_t i = 0; i < SAMPLES; ++i) {
            st.txSamples.samples[i] = static_cast<uint8_t>(13 + i % 230);
            st.txSamples.paLevels[i] = PA_FULL_POWER;
        }
    }

    // A log-mode mark keys the burst on channel B in its slot of minute 7;
    // true once it plays. The clock's own tick does the keying.
    bool KeyInLogMode() {
        SlotClock& sc = st.slotClock;
        sc.logOn = 1;
        sc.minute = MINUTE;
        sc.slot = SLOT - 1;
        sc.slotMap[SLOT] = MAP_TX_B;
        return loop.RunUntil([this] { return st.regs.SamplesPlaying(); }, 3 * PASSES_PER_SLOT);
    }
    bool PlayToTheEnd() {
        return loop.RunUntil([this] { return !st.regs.SamplesPlaying(); }, SAMPLES + 10u);
    }
};

TEST_F(StationTaps, EveryBurstReachesEachTapOnceAndGoesOnWhateverTheCheckBox) {
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        end = ChainEnd{};
        end.checked = checked;
        listener.heard.clear();
        ASSERT_TRUE(KeyInLogMode());
        const uint64_t keyedAt = loop.counters().passes;
        ASSERT_TRUE(PlayToTheEnd());
        const uint64_t endedAt = keyedAt + SAMPLES + 1u;
        EXPECT_EQ(loop.counters().passes, endedAt);

        const std::vector<air::Transmission> onAir = airTap.Take();
        ASSERT_EQ(onAir.size(), 1u);
        EXPECT_EQ(onAir[0].channel, 'B');
        EXPECT_EQ(onAir[0].minute, MINUTE);
        EXPECT_EQ(onAir[0].slot, SLOT);
        EXPECT_EQ(onAir[0].startPass, endedAt - SAMPLES);
        ASSERT_EQ(onAir[0].drive.size(), SAMPLES);
        EXPECT_EQ(onAir[0].drive[1], 14);
        EXPECT_TRUE(airTap.Take().empty()) << "taken once";

        EXPECT_EQ(listener.heard, (std::vector<std::pair<uint16_t, uint64_t>>{{SAMPLES, endedAt}}));
        EXPECT_EQ(end.ended, std::vector<uint64_t>{endedAt}) << "passed on down the chain";
        EXPECT_EQ(end.asked, 1);
        EXPECT_EQ(end.viewerOpens, checked ? 1 : 0);
    }
}

// A re-alignment to UTC sets the clock back to the slot the burst was keyed
// in while it plays: the air still names the slot of the keying.
TEST_F(StationTaps, TheAirNamesTheKeyingSlotThoughTheClockIsSetBackDuringTheBurst) {
    ASSERT_TRUE(KeyInLogMode());
    EXPECT_EQ(st.slotClock.slot, SLOT + 1) << "the tick that keyed has moved the clock on";
    st.epfdFixQuality = 1;
    st.epfdFix.utcMinute = MINUTE;
    st.epfdFix.utcSecond = 40;
    SlotSyncUtc(st);
    EXPECT_EQ(st.slotClock.slot, SLOT) << "set back";
    ASSERT_TRUE(PlayToTheEnd());
    const std::vector<air::Transmission> onAir = airTap.Take();
    ASSERT_EQ(onAir.size(), 1u);
    EXPECT_EQ(onAir[0].minute, MINUTE);
    EXPECT_EQ(onAir[0].slot, SLOT);
}

// The burst export's tap posts each burst: the exporter writes it as the
// next number.
TEST_F(StationTaps, TheExportTapHandsEveryBurstToTheExporterInOrder) {
    ScratchDir dir;
    QuietNotifier notifier;
    std::vector<std::pair<unsigned, uint16_t>> written;
    {
        BurstExporter exporter(dir.path, notifier,
                               [&written](const std::filesystem::path&, unsigned number,
                                          const TxSampleBuffer& tx, std::string&,
                                          std::error_code&) {
                                   written.emplace_back(number, tx.sampleCount);
                                   return true;
                               });
        burstTap.SetExporter(&exporter);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(KeyInLogMode());
            ASSERT_TRUE(PlayToTheEnd());
        }
        exporter.Stop();
        burstTap.SetExporter(nullptr);
    }
    EXPECT_EQ(written, (std::vector<std::pair<unsigned, uint16_t>>{
                           {1, SAMPLES}, {2, SAMPLES}, {3, SAMPLES}}));
}

} // namespace
} // namespace skerry::test
