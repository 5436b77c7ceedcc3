// SPDX-License-Identifier: MIT
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/panel/panel_routines.h"
#include "kernel/station.h"
#include "radio/events.h"
#include "tests/support/recording_host.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace skerry::test {
namespace {

constexpr std::array<int, 4> VOLTAGE_BOXES = {ID_ADC_1, ID_ADC_2, ID_ADC_3, ID_ADC_4};

class EventPanelTest : public ::testing::Test {
protected:
    RecordingHost host;
    Station st{host};
    PanelModel panel;

    // The reply box read as the event task reads it, then received byte by byte.
    void FeedReply() {
        std::array<uint8_t, REPLY_TEXT_BYTES> reply{};
        const std::size_t length = ReadReplyText(panel, reply);
        ReceiveReplyBytes(st, std::span<const uint8_t>(reply.data(), length));
    }

    std::string CheckedAmong(int first, int count) const {
        std::string marks;
        for (int id = first; id < first + count; ++id) {
            marks += panel.Checked(id) ? '1' : '0';
        }
        return marks;
    }
};

struct VoltageText {
    const char* text;
    uint16_t counts;
    const char* boxAfter;
};

TEST_F(EventPanelTest, VoltageBoxesBecomeReadingsAndOutOfRangeResetsToFive) {
    const VoltageText cases[] = {
        {"2.5", 127, "2.5"}, {"2.52", 128, "2.52"}, {"5", 255, "5"},
        {"5.1", 256, "5"},   {"-1", 256, "5"},      {"1.5", 76, "1.5"},
        {"", 0, ""},         {"abc", 0, "abc"},     {"2.519", 128, "2.519"}, // only "2.51" is read
        {" 1", 51, " 1"},    {"+2", 102, "+2"},     {"-0.0", 0, "-0.0"},
        {"1e99", 256, "5"},  {"inf", 256, "5"},     {"nan", 0, "nan"},
        {"0x10", 256, "5"},  {"5.02", 256, "5.02"}, {"5.04", 256, "5"},
    };
    for (const VoltageText& c : cases) {
        SCOPED_TRACE(c.text);
        for (std::size_t i = 0; i < VOLTAGE_BOXES.size(); ++i) {
            panel.SetText(VOLTAGE_BOXES[i], i == 2 ? c.text : "1");
        }
        ApplyPanelInputs(st, ReadPanelInputs(panel));
        EXPECT_EQ(st.regs.AdcInputs[2], c.counts);
        EXPECT_EQ(st.regs.AdcInputs[0], 51);
        EXPECT_EQ(panel.Text(VOLTAGE_BOXES[2]), c.boxAfter);
    }
}

TEST_F(EventPanelTest, StatusBoxesDriveTheLowFourBitsOnly) {
    st.regs.StatusInputs = 0xF5;
    panel.SetChecked(ID_STATUS_1 + 1, true);
    panel.SetChecked(ID_STATUS_1 + 3, true);
    ApplyPanelInputs(st, ReadPanelInputs(panel));
    EXPECT_EQ(st.regs.StatusInputs, 0xFA);
}

struct ReplyText {
    const char* text;
    std::array<uint8_t, 5> window;
};

TEST_F(EventPanelTest, ReplyTextIsFedAsHexPairs) {
    const ReplyText cases[] = {
        {"0102030405", {1, 2, 3, 4, 5}},
        {"010203040", {1, 2, 3, 4, 0}},        // an odd digit is the high nibble
        {"0102030405060708", {4, 5, 6, 7, 0}}, // fifteen characters are read
        {"A0FF", {0, 0, 0, 0xA0, 0xFF}},
        {"0a1G", {0, 0, 0, 0, 0}},            // not upper-case hex: delivered as 0
        {"", {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}, // nothing delivered
    };
    for (const ReplyText& c : cases) {
        SCOPED_TRACE(c.text);
        st.events.ReplyWindow.fill(c.text[0] == '\0' ? 0xEE : 0);
        panel.SetText(ID_REPLY_TEXT, c.text);
        FeedReply();
        EXPECT_EQ(st.events.ReplyWindow, c.window);
    }
}

TEST_F(EventPanelTest, ReplyTextCompletesAnInterrogationReply) {
    EventDefinition& e = st.config.events[4];
    e.condition = INTERROGATION_CONDITION;
    e.threshold2.bytes = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0, 0, 0};
    panel.SetText(ID_REPLY_TEXT, "00DEADBEEF01");
    FeedReply();
    EXPECT_EQ(st.events.ReplyFlags[4], 1);
}

TEST_F(EventPanelTest, AtonStatusLightsTheRegionalBits) {
    ShowAtonStatus(panel, 0xA5);
    EXPECT_EQ(CheckedAmong(ID_REGIONAL_BIT_0, 8), "10100101");
    ShowAtonStatus(panel, 0x00);
    EXPECT_EQ(CheckedAmong(ID_REGIONAL_BIT_0, 8), "00000000");
}

TEST_F(EventPanelTest, EventSelectorChecksOneOrNone) {
    ShowEventSelector(panel, 3);
    EXPECT_EQ(CheckedAmong(ID_EVENT_SELECTOR_0, 8), "00010000");
    ShowEventSelector(panel, 7);
    EXPECT_EQ(CheckedAmong(ID_EVENT_SELECTOR_0, 8), "00000001");
    ShowEventSelector(panel, 8);
    EXPECT_EQ(CheckedAmong(ID_EVENT_SELECTOR_0, 8), "00000000");
}

struct DefinitionCase {
    const char* name;
    uint8_t statusBit, condition, input;
    double t1, t2;
    const char* channels;   // A1..A4 S1..S4 RS232
    const char* conditions; // 1458..1463, then 1496
    const char* bits;
    std::array<const char*, 7> texts; // 1492 1150 1151 1493 1153 1152 1497
};

class DefinitionTest : public EventPanelTest,
                       public ::testing::WithParamInterface<DefinitionCase> {};

TEST_P(DefinitionTest, ShowsChannelConditionThresholdsAndBit) {
    const DefinitionCase c = GetParam();
    // Whatever the previous event left on the panel is cleared first.
    panel.SetChecked(ID_CONDITION_INTERROGATION, true);
    panel.SetChecked(ID_CHANNEL_RS232, true);
    panel.SetChecked(ID_REGIONAL_BIT_0 + 7, true);
    panel.SetText(ID_INTERROGATION_TEXT, "stale");
    panel.SetText(ID_T1_GREATER, "stale");

    StationConfig& config = st.config;
    EventDefinition& e = config.events[5];
    e.statusBit = c.statusBit;
    e.condition = c.condition;
    e.input = c.input;
    e.threshold1.SetDouble(c.t1);
    e.threshold2.SetDouble(c.t2);
    ShowEventDefinition(panel, config, 5);

    std::string channels = CheckedAmong(ID_CHANNEL_A1, 4) + CheckedAmong(ID_CHANNEL_S1, 4);
    channels += panel.Checked(ID_CHANNEL_RS232) ? '1' : '0';
    EXPECT_EQ(channels, c.channels);
    std::string conditions = CheckedAmong(ID_CONDITION_1, 6);
    conditions += panel.Checked(ID_CONDITION_INTERROGATION) ? '1' : '0';
    EXPECT_EQ(conditions, c.conditions);
    EXPECT_EQ(CheckedAmong(ID_REGIONAL_BIT_0, 8), c.bits);
    const std::array<int, 7> ids = {ID_T1_GREATER,        ID_T1_LESS,    ID_T1_BETWEEN,
                                    ID_T2_BETWEEN,        ID_T1_OUTSIDE, ID_T2_OUTSIDE,
                                    ID_INTERROGATION_TEXT};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(panel.Text(ids[i]), c.texts[i]) << "control " << ids[i];
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Events, DefinitionTest,
    ::testing::Values(
        DefinitionCase{"Greater", 3, 1, 2, 2.5, 0, "010000000", "1000000", "00100000",
                       {"2.50", "0", "0", "0", "0", "0", "0"}},
        DefinitionCase{"Less", 1, 2, 4, 0.126, 9, "000100000", "0100000", "10000000",
                       {"0", "0.13", "0", "0", "0", "0", "0"}},
        DefinitionCase{"Between", 8, 3, 1, 1.0, 2.0, "100000000", "0010000", "00000001",
                       {"0", "0", "1.00", "2.00", "0", "0", "0"}},
        DefinitionCase{"Outside", 2, 4, 3, 1.0, 12.345, "001000000", "0001000", "01000000",
                       {"0", "0", "0", "0", "1.00", "12.35", "0"}},
        DefinitionCase{"High", 0, 5, 7, 0, 0, "000000100", "0000100", "00000000",
                       {"0", "0", "0", "0", "0", "0", "0"}},
        DefinitionCase{"Low", 9, 6, 8, 0, 0, "000000010", "0000010", "00000000",
                       {"0", "0", "0", "0", "0", "0", "0"}},
        DefinitionCase{"UnknownConditionAndChannel", 16, 7, 10, 3, 3, "000000000", "0000000",
                       "00000000", {"0", "0", "0", "0", "0", "0", "0"}}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

TEST_F(EventPanelTest, InterrogationShowsItsBytesAndRate) {
    const std::pair<uint8_t, const char*> rates[] = {
        {0, "2400"}, {1, "4800"}, {2, "9600"}, {3, "2400"}, {15, "2400"}};
    for (const auto& [code, rate] : rates) {
        EventDefinition& e = st.config.events[0];
        e.statusBit = 6;
        e.condition = INTERROGATION_CONDITION;
        e.input = static_cast<uint8_t>(code << 4 | REPLY_CHANNEL);
        e.threshold1.bytes = {0xAA, 0xBB, 0x0C, 0xD0, 0x1E, 0x77, 0x77, 0x77};
        e.threshold2.bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x77, 0x77, 0x77};
        ShowEventDefinition(panel, st.config, 0);
        EXPECT_EQ(panel.Text(ID_INTERROGATION_TEXT),
                  std::string("TXD AABB0CD01E : RXD 0102030405 : BAUD ") + rate);
        EXPECT_TRUE(panel.Checked(ID_CONDITION_INTERROGATION));
        EXPECT_TRUE(panel.Checked(ID_CHANNEL_RS232));
        EXPECT_TRUE(panel.Checked(ID_REGIONAL_BIT_0 + 5));
        EXPECT_EQ(CheckedAmong(ID_CONDITION_1, 6), "000000");
    }
}

TEST_F(EventPanelTest, ADefinitionPastTheTableChangesNothing) {
    panel.SetChecked(ID_CHANNEL_A1, true);
    const uint64_t before = panel.Serial();
    ShowEventDefinition(panel, st.config, 8);
    EXPECT_EQ(panel.Serial(), before);
}

} // namespace
} // namespace skerry::test
