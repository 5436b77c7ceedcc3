// SPDX-License-Identifier: MIT
#include "protocols/vdo_report.h"

#include "tests/radio/radio_examples.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skerry::test {
namespace {

struct VdoReport : ::testing::Test, StationFixture {
    VdoReport() { host.TakeOutput(); }

    void Report(std::span<const uint8_t> payload, char channel) {
        st.vdoCopy.length = static_cast<uint8_t>(payload.size());
        std::copy(payload.begin(), payload.end(), st.vdoCopy.data.begin());
        TaskPost(st, TASK_VDO_REPORT, 21, 0, static_cast<uint8_t>(channel));
        TaskVdoReport(st, st.tasks.slots[TASK_VDO_REPORT]);
    }
    std::vector<std::string> Sentences() {
        std::vector<std::string> out;
        const std::string text = host.TakeOutput();
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                out.push_back(text.substr(start));
                break;
            }
            out.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return out;
    }
};

TEST(Armour, TableCoversBothCharacterRanges) {
    EXPECT_EQ(ArmourTable[0], '0');
    EXPECT_EQ(ArmourTable[39], 'W');
    EXPECT_EQ(ArmourTable[40], '`');
    EXPECT_EQ(ArmourTable[63], 'w');
}

TEST_F(VdoReport, AtonReportIsTwoSentencesWithTheFirstSequenceId) {
    Report(EXAMPLE_MSG21, 'A');
    const auto s = Sentences();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].substr(0, 15), "!AIVDO,2,1,0,A,");
    EXPECT_EQ(s[0].size(), 15u + 48 + 5);
    EXPECT_EQ(s[0].substr(15 + 48, 2), ",0");
    EXPECT_EQ(s[1], "!AIVDO,2,2,0,A,000000000000,0*14");
    EXPECT_EQ(st.vdoSeqId, '1');
}

TEST_F(VdoReport, MetHydroReportAsTheSecondMultiSentenceReport) {
    Report(EXAMPLE_MSG21, 'A');
    Sentences();
    Report(EXAMPLE_MSG8, 'B');
    const auto s = Sentences();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], "!AIVDO,2,1,1,B,8>jHD0P0@jtVjwv5sU7AS2D>S7oJgR=EI0N1QJ00000000tI,0*14");
    EXPECT_EQ(s[1], "!AIVDO,2,2,1,B,p1A;r@EAGP0,2*3E");
}

TEST_F(VdoReport, TextIsLeftInTheLongSentenceBufferWithItsLength) {
    Report(EXAMPLE_MSG8, 'B');
    const std::string last = "!AIVDO,2,2,0,B,p1A;r@EAGP0,2*3F\r\n"; // identifier 0
    EXPECT_EQ(st.longSentence.length, last.size());
    EXPECT_EQ(std::string(st.longSentence.text.data()), last);
}

TEST_F(VdoReport, SequenceIdWrapsAfterNine) {
    for (int report = 0; report < 10; ++report) {
        Report(EXAMPLE_MSG21, 'A');
        const auto s = Sentences();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[1][11], static_cast<char>('0' + report));
    }
    EXPECT_EQ(st.vdoSeqId, '0');
    Report(EXAMPLE_MSG21, 'A');
    EXPECT_EQ(Sentences()[0].substr(0, 15), "!AIVDO,2,1,0,A,");
}

TEST_F(VdoReport, ShortPayloadIsOneSentenceWithoutSequenceId) {
    const std::array<uint8_t, 3> payload = {0x04, 0x10, 0x83}; // six-bit 1, 1, 2, 3
    Report(payload, 'A');
    EXPECT_EQ(Sentences(), std::vector<std::string>{"!AIVDO,1,1,,A,1123,0*25"});
    EXPECT_EQ(st.vdoSeqId, '0');

    std::array<uint8_t, 36> full{};
    Report(full, 'B');
    const auto s = Sentences();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].substr(0, 14), "!AIVDO,1,1,,B,");
    EXPECT_EQ(s[0].size(), 14u + 48 + 5);
    EXPECT_EQ(st.vdoSeqId, '0');
}

TEST_F(VdoReport, ChecksumAndFillFollowThePayloadLength) {
    // One byte: two characters, the second with four fill bits.
    const std::array<uint8_t, 1> one = {0xFF};
    Report(one, 'A');
    const std::string s = Sentences().at(0);
    EXPECT_EQ(s.substr(0, 21), "!AIVDO,1,1,,A,wh,4*3F");
    uint8_t sum = 0;
    for (std::size_t i = 1; i < s.find('*'); ++i) {
        sum ^= static_cast<uint8_t>(s[i]);
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    EXPECT_EQ(s.substr(s.find('*') + 1), hex);
}

TEST_F(VdoReport, ThreeFragmentsForTheLargestPayload) {
    std::vector<uint8_t> payload(73, 0);
    Report(payload, 'A');
    const auto s = Sentences();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].substr(0, 15), "!AIVDO,3,1,0,A,");
    EXPECT_EQ(s[1].substr(0, 15), "!AIVDO,3,2,0,A,");
    EXPECT_EQ(s[2], "!AIVDO,3,3,0,A,00,4*" + s[2].substr(s[2].size() - 2));
}

TEST_F(VdoReport, EmptyOrTooLongPayloadWritesNothing) {
    Report(std::vector<uint8_t>{}, 'A');
    EXPECT_TRUE(host.TakeOutput().empty());
    Report(std::vector<uint8_t>(109, 0x55), 'A');
    EXPECT_TRUE(host.TakeOutput().empty());
    EXPECT_EQ(st.vdoSeqId, '0');
    EXPECT_NE(st.tasks.slots[TASK_VDO_REPORT].state, READY);
}

TEST_F(VdoReport, OnlyAChannelLetterEntersTheChannelField) {
    const std::array<uint8_t, 3> payload = {0x04, 0x10, 0x83};
    Report(payload, ',');
    EXPECT_EQ(Sentences().at(0).substr(0, 15), "!AIVDO,1,1,,,11");
}

TEST_F(VdoReport, BuildVdoSentenceNeverReadsPastItsData) {
    const std::array<uint8_t, 2> data = {0xFF, 0xFF};
    // 18 bits asked of a 16-bit span: the missing bits read as 0.
    const uint8_t length = BuildVdoSentence(st, '1', '1', '\0', 'A', data, 18);
    EXPECT_EQ(std::string(st.longSentence.text.data(), 20), "!AIVDO,1,1,,A,wwt,0*");
    EXPECT_EQ(length, st.longSentence.length);
    // A huge bit count is cut to one fragment instead of overrunning the buffer.
    const uint8_t capped = BuildVdoSentence(st, '2', '1', '5', 'B', data, 60000);
    EXPECT_EQ(capped, 15 + 48 + 7);
}

// The whole path: a scheduled-style build reports what the frame carries.
// The build posts the report; the keying that puts the frame on the air makes
// it ready, so that a frame built again before its slot is reported once.
TEST_F(VdoReport, KeyedFrameReportsItsPayloadThroughTheDispatcher) {
    SetUpExampleAton(st);
    TaskMakeReady(st, TASK_REPORT_ASSEMBLY);
    TaskPost(st, TASK_TX_BUILD, 21, 0, 'A');
    TaskMakeReady(st, TASK_TX_BUILD);
    DrainTasks();
    EXPECT_TRUE(Sentences().empty()) << "nothing before the keying";
    KeyAndReport();
    const auto s = Sentences();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1], "!AIVDO,2,2,0,A,000000000000,0*14");
}

// Each keying that starts a frame's burst reports, once, the frame whose
// samples it plays; nothing else does.
TEST_F(VdoReport, EachBurstOfAFrameIsReportedOnceWithTheFrameItPlays) {
    SetUpExampleAton(st);
    const auto build = [this](uint8_t code, uint8_t arg) {
        TaskMakeReady(st, TASK_REPORT_ASSEMBLY);
        TaskPost(st, TASK_TX_BUILD, code, 0, arg);
        TaskMakeReady(st, TASK_TX_BUILD);
        DrainTasks();
    };
    const auto end = [this] {
        TxPlaybackEnd(st);
        TxEnd(st);
        DrainTasks();
    };
    build(21, 'B');
    build(21, 'B'); // built again before its slot
    EXPECT_TRUE(Sentences().empty()) << "a build alone reports nothing";

    TxKeyOnFrame(st);
    DrainTasks();
    const auto first = Sentences();
    ASSERT_EQ(first.size(), 2u) << "the burst, once";
    EXPECT_EQ(first[0].rfind("!AIVDO,2,1,0,B,", 0), 0u) << first[0];

    TxKeyOnFrame(st); // keyed again while it plays: the same burst
    DrainTasks();
    EXPECT_TRUE(Sentences().empty());

    end();
    TxKeyOnFrame(st); // a slot offset of 0 or 1 keys again what was built last
    DrainTasks();
    const auto again = Sentences();
    ASSERT_EQ(again.size(), 2u) << "another burst of the same frame";
    const auto payload = [](const std::string& s) { return s.substr(15, s.rfind(',') - 15); };
    EXPECT_EQ(payload(again[0]), payload(first[0])) << "the same frame";
    EXPECT_EQ(again[0].substr(0, 15), "!AIVDO,2,1,1,B,");

    end();
    build(TX_BUILD_TEST_PATTERN, 4); // keyed at once; test patterns are not reported
    end();
    TxKeyOnFrame(st); // the pattern's samples, keyed as a frame
    DrainTasks();
    EXPECT_TRUE(Sentences().empty()) << "no frame is played";
}

} // namespace
} // namespace skerry::test
