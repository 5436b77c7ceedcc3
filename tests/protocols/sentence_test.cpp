// SPDX-License-Identifier: MIT
#include "kernel/station.h"
#include "protocols/sentence.h"
#include "tests/support/recording_host.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace skerry {
namespace {

std::string Built(const char* buffer, uint16_t length) {
    return std::string(buffer, length);
}

TEST(PutDecimalField, PadsWithZerosAndReturnsTheFieldEnd) {
    struct Case {
        uint8_t value;
        uint8_t width;
        const char* expected;
    };
    const Case cases[] = {{0, 2, "00"},    {7, 2, "07"},   {42, 2, "42"}, {3, 1, "3"},
                          {255, 3, "255"}, {5, 4, "0005"}, {9, 0, ""}};
    for (const Case& c : cases) {
        std::array<char, 8> buf;
        buf.fill('#');
        char* end = PutDecimalField(buf.data(), c.value, c.width);
        EXPECT_EQ(end, buf.data() + c.width);
        EXPECT_EQ(std::string(buf.data(), c.width), c.expected) << int(c.value);
        EXPECT_EQ(buf[c.width], '#') << "wrote past the field";
    }
}

TEST(PutDecimalField, TooManyDigitsStayInsideTheField) {
    std::array<char, 4> buf;
    buf.fill('#');
    PutDecimalField(buf.data() + 1, 123, 2);
    EXPECT_EQ(std::string(buf.data(), 4), "#23#");
}

TEST(BuildStatusSentence, WritesHeadTextAndCrLf) {
    std::array<char, SENTENCE_OUT_SIZE> buf{};
    const uint16_t n = BuildStatusSentence(buf.data(), 3, 2, 2, "EPFD_POWER_ON");
    EXPECT_EQ(n, 29);
    EXPECT_EQ(Built(buf.data(), n), "$PKWO,3,02,02,EPFD_POWER_ON\r\n");
}

TEST(BuildStatusSentence, EmptyTextWritesNothing) {
    std::array<char, 16> buf;
    buf.fill('#');
    EXPECT_EQ(BuildStatusSentence(buf.data(), 3, 1, 1, ""), 0);
    EXPECT_EQ(std::string(buf.data(), buf.size()), std::string(16, '#'));
}

TEST(BuildStatusSentence, OverlongTextIsCutToFitTheOutputBuffer) {
    const std::string text(200, 'x');
    std::array<char, SENTENCE_OUT_SIZE + 1> buf;
    buf.fill('#');
    const uint16_t n = BuildStatusSentence(buf.data(), 3, 1, 1, text.c_str());
    EXPECT_EQ(n, SENTENCE_OUT_SIZE);
    EXPECT_EQ(Built(buf.data() + n - 2, 2), "\r\n");
    EXPECT_EQ(buf[SENTENCE_OUT_SIZE], '#');
}

TEST(BuildBitReportSentence, WritesTheFlagsMostSignificantFirst) {
    std::array<char, SENTENCE_OUT_SIZE> buf{};
    uint16_t n = BuildBitReportSentence(buf.data(), 3, 3, 1, 5, 2, 0xA5);
    EXPECT_EQ(Built(buf.data(), n), "$PKWO,3,03,01,05 : 2 : 1 0 1 0 0 1 0 1\r\n");
    n = BuildBitReportSentence(buf.data(), 3, 3, 2, 99, 7, 0x00);
    EXPECT_EQ(Built(buf.data(), n), "$PKWO,3,03,02,99 : 7 : 0 0 0 0 0 0 0 0\r\n");
    EXPECT_EQ(n, 40);
}

struct SendChecksummedCommandTest : ::testing::Test {
    test::RecordingHost host;
    Station st{host};
};

TEST_F(SendChecksummedCommandTest, AppendsChecksumOfTheTextAfterTheDollar) {
    struct Case {
        const char* text;
        const char* sent;
    };
    const Case cases[] = {
        {"$PSRF103,01,00,00,01", "$PSRF103,01,00,00,01*25\r\n"},
        {"  $PSRF100,1,4800,8,1,0", "  $PSRF100,1,4800,8,1,0*0E\r\n"},
    };
    for (const Case& c : cases) {
        SendChecksummedCommand(st, c.text);
        const std::string sent(c.sent);
        ASSERT_EQ(st.sentenceOut.length, sent.size());
        EXPECT_EQ(Built(st.sentenceOut.text.data(), st.sentenceOut.length), sent);
        EXPECT_EQ(st.sentenceOut.text[sent.size()], '\0');
    }
    EXPECT_TRUE(host.ppOutput.empty()) << "EPFD commands never reach the presentation port";
}

TEST_F(SendChecksummedCommandTest, OverlongCommandStaysInsideTheBuffer) {
    const std::string text = "$" + std::string(300, 'A');
    SendChecksummedCommand(st, text.c_str());
    EXPECT_LE(st.sentenceOut.length, SENTENCE_OUT_SIZE - 1);
    const std::string out = Built(st.sentenceOut.text.data(), st.sentenceOut.length);
    EXPECT_EQ(out.substr(out.size() - 5, 3).front(), '*');
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

TEST(FieldParsers, ParseIntAndParseTenths) {
    struct Case {
        const char* text;
        int32_t asInt;
        int32_t asTenths;
    };
    const Case cases[] =
        {
            {"+17", 17, 17},      {"-", 0, 0},       {"12abc", 12, 12}, {"", 0, 0},
            {"-42", -42, -42},    {"12.3", 12, 123}, {"-0.5", 0, -5},   {"1.25", 1, 12},
            {"12", 12, 12},       {"12.", 12, 120},  {".7", 0, 7},      {"+-5", 0, 0},
            {"4294967297", 1, 1}, // wraps in 32 bits instead of overflowing
        };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInt(c.text), c.asInt) << '"' << c.text << '"';
        EXPECT_EQ(ParseTenths(c.text), c.asTenths) << '"' << c.text << '"';
    }
}

TEST(FieldParsers, UnsignedParsersWrapAndTakeNoSign) {
    struct Case {
        const char* text;
        uint16_t asU16;
        uint8_t asU8;
    };
    const Case cases[] = {{"300", 300, 44},      {"70000", 4464, 112}, {"255", 255, 255},
                          {"-5", 0, 0},          {"+5", 0, 0},         {"", 0, 0},
                          {"65535x", 65535, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(ParseU16(c.text), c.asU16) << '"' << c.text << '"';
        EXPECT_EQ(ParseU8(c.text), c.asU8) << '"' << c.text << '"';
    }
}

TEST(CopyField, FillsTheCountWithZerosAndTerminates) {
    std::array<char, 22> dest;
    dest.fill('#');
    CopyField(dest.data(), "AN OLD NAME THAT IS L", 20);
    CopyField(dest.data(), "BUOY", 20);
    std::array<char, 22> expected{};
    std::copy_n("BUOY", 4, expected.begin());
    expected[21] = '#';
    EXPECT_EQ(dest, expected);
}

TEST(CopyField, EmptySourceOrZeroCountKeepsTheDestination) {
    std::array<char, 8> dest{'K', 'E', 'E', 'P', '\0', '#', '#', '#'};
    const auto before = dest;
    CopyField(dest.data(), "", 5);
    EXPECT_EQ(dest, before);
    CopyField(dest.data(), "NEW", 0);
    EXPECT_EQ(dest, before);
}

TEST(CopyField, LongSourceIsCutToTheCount) {
    std::array<char, 6> dest;
    dest.fill('#');
    CopyField(dest.data(), "ABCDEFGHIJ", 4);
    EXPECT_EQ(std::string(dest.data(), 6), std::string("ABCD\0#", 6));
}

TEST(HexPairToByte, DecodesUpperCaseDigits) {
    EXPECT_EQ(HexPairToByte('0', '0'), 0x00);
    EXPECT_EQ(HexPairToByte('2', '5'), 0x25);
    EXPECT_EQ(HexPairToByte('F', 'F'), 0xFF);
    EXPECT_EQ(HexPairToByte('A', '9'), 0xA9);
    EXPECT_EQ(HexPairToByte('7', '\0'), 0x70);
}

TEST(HexPairToByte, AnyOtherCharacterMatchesNoChecksum) {
    // Every character code, in either position, so no table read can go astray.
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        const uint16_t high = HexPairToByte(c, '0');
        EXPECT_EQ(high > 0xFF, !digit) << code;
        if (code != 0) {
            EXPECT_EQ(HexPairToByte('0', c) > 0xFF, !digit) << code;
        }
    }
}

struct EmitTraceTest : ::testing::Test {
    test::RecordingHost host;
    Station st{host};
};

TEST_F(EmitTraceTest, WritesOnlyAtTheExactLevel) {
    for (uint8_t level : std::initializer_list<uint8_t>{0, 1, 2, 3, 4, 255}) {
        st.debugLevel = level;
        EmitTrace(st, 2, 1, "$GPGGA");
        const bool expected = level == 2;
        EXPECT_EQ(host.TakeOutput(), expected ? "$PKWO,3,02,01,$GPGGA\r\n" : "") << int(level);
    }
}

TEST_F(EmitTraceTest, EmptyTextWritesNothing) {
    st.debugLevel = 1;
    EmitTrace(st, 1, 2, "");
    EXPECT_EQ(host.TakeOutput(), "");
    EXPECT_EQ(st.sentenceOut.length, 0);
}

} // namespace
} // namespace skerry
