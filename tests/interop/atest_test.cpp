// SPDX-License-Identifier: MIT
// The station's bursts, written as discriminator audio and demodulated by
// direwolf's atest: what a receiver hears must be what the station reports.
#include "host/burst/burst_writer.h"
#include "tests/interop/interop_support.h"
#include "tests/radio/radio_examples.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace skerry::test {
namespace {

struct Atest : ::testing::Test, StationFixture {
    ScratchDir dir;

    void SetUp() override {
        if (!ToolInstalled("atest")) {
            GTEST_SKIP() << "atest (direwolf) is not installed";
        }
        ASSERT_TRUE(dir.ok());
        host.TakeOutput();
    }
    // Builds and keys one message; returns the payload of the station's own VDO report.
    std::string Build(uint8_t msgCode) {
        TaskMakeReady(st, TASK_REPORT_ASSEMBLY);
        TaskPost(st, TASK_TX_BUILD, msgCode, 0, 'A');
        TaskMakeReady(st, TASK_TX_BUILD);
        DrainTasks();
        KeyAndReport();
        return JoinedPayload(host.TakeOutput(), "!AIVDO,");
    }
    // What atest makes of the last burst: the payloads of its !AIVDM lines.
    std::string Demodulate() {
        const auto wav = dir / "burst.wav";
        EXPECT_TRUE(WriteBurstWav(wav, st.txSamples));
        const std::string out = RunTool("atest -B AIS '" + wav.string() + "' 2>&1");
        return JoinedPayload(out, "!AIVDM,");
    }
};

TEST_F(Atest, BurstsDemodulateToTheReportedPayload) {
    const struct {
        const char* label;
        uint8_t msgCode;
        void (*setUp)(Station&);
    } cases[] = {
        {"example report", 21, [](Station& s) { SetUpExampleAton(s); }},
        {"met/hydro", 8,
         [](Station& s) {
             SetUpExampleAton(s);
             SetUpExampleMetHydro(s.metHydro);
         }},
        {"most stuffing", 21,
         [](Station& s) {
             SetUpExampleAton(s);
             s.config.mmsi = 0x3FFFFFFF;
             s.config.name.fill('?');
             s.config.nameExtension.fill('?');
             s.config.atonType = 31;
             s.config.atonStatus = 0xFF;
             s.config.dimA = s.config.dimB = 511;
             s.config.dimC = s.config.dimD = 63;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.setUp(st);
        const std::string reported = Build(c.msgCode);
        ASSERT_FALSE(reported.empty());
        const std::string heard = Demodulate();
        const std::size_t bits = st.vdoCopy.length * 8u;
        ASSERT_EQ(heard.size(), reported.size());
        EXPECT_EQ(ArmouredBits(heard, bits), ArmouredBits(reported, bits));
    }
}

TEST_F(Atest, ACorruptedBurstIsRejected) {
    SetUpExampleAton(st);
    Build(21);
    ASSERT_FALSE(Demodulate().empty());
    // Flip the drive of one bit period in the middle of the payload.
    for (std::size_t i = 1600; i < 1608; ++i) {
        st.txSamples.samples[i] = static_cast<uint8_t>(256 - st.txSamples.samples[i]);
    }
    EXPECT_EQ(Demodulate(), "");
}

} // namespace
} // namespace skerry::test
