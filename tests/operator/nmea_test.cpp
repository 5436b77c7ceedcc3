// SPDX-License-Identifier: MIT
#include "operator/nmea.h"
#include "operator/sentences.h"

#include <gtest/gtest.h>

namespace skerry::op {
namespace {

TEST(NmeaChecksum, AddsTheStartAndTheChecksumTheStationExpects) {
    // The station's own examples of checksummed commands.
    EXPECT_EQ(WithChecksum("$PSRF103,01,00,00,01"), "$PSRF103,01,00,00,01*25");
    // A missing "$" is added and the line end is dropped before the checksum is taken, so both
    // spellings give the same sentence.
    EXPECT_EQ(WithChecksum("PSRF103,01,00,00,01\r\n"), "$PSRF103,01,00,00,01*25");
    // A sentence that already has "*" is left as given, even a wrong one.
    EXPECT_EQ(WithChecksum("$PKWO,2,0*00"), "$PKWO,2,0*00");
    // Upper-case digits only: the station's checksum reader knows no others.
    EXPECT_EQ(HexByte(0xAB), "AB");
}

// A bad checksum does not stop the splitting: the fields are still counted in those cases, and the
// caller must look at the state before using them.
TEST(ParseSentence, TellsAbsentGoodAndBadChecksums) {
    const struct {
        const char* line;
        ChecksumState state;
        // The sentence name counts as the first field and the checksum as none, so "$PKWO,2,0" has
        // 3.
        std::size_t fields;
    } cases[] = {
        {"$PKWO,2,0", ChecksumState::Absent, 3},
        {"$PSRF103,01,00,00,01*25\r\n", ChecksumState::Good, 5},
        {"$PSRF103,01,00,00,01*26", ChecksumState::Bad, 5},
        {"$PSRF103,01,00,00,01*2", ChecksumState::Bad, 5},   // cut short
        {"$PSRF103,01,00,00,01*25x", ChecksumState::Bad, 5}, // trailing junk
        {"!AIVDO,2,2,0,B,U2842ADP0000,0*1B", ChecksumState::Good, 7},
        {"!AIVDO,2,2,0,B,U2842ADP0000,0*1b", ChecksumState::Bad, 7}, // as the station reads it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Sentence s = ParseSentence(c.line);
        EXPECT_EQ(s.checksum, c.state);
        EXPECT_EQ(s.fields.size(), c.fields);
    }
    const Sentence noise = ParseSentence("hello");
    // A line that opens with neither "$" nor "!" has 0 as its start character.
    EXPECT_EQ(noise.start, 0);
    EXPECT_EQ(noise.checksum, ChecksumState::Absent) << "only a sentence has a checksum";
}

// The text must hold exactly two digits for each byte asked for; shorter and longer texts are
// refused, not padded or cut.
TEST(DecodeHex, TakesTheStationsDigitsOrEitherCaseAndNothingElse) {
    const struct {
        const char* text;
        HexCase digits;
        bool taken;
        uint8_t first, second;
    } cases[] = {
        {"0AFF", HexCase::Upper, true, 0x0A, 0xFF},
        {"0aff", HexCase::Upper, false, 0, 0}, // the station writes and reads upper case
        {"0aff", HexCase::Any, true, 0x0A, 0xFF},
        {"0AF", HexCase::Any, false, 0, 0},   // a digit short
        {"0AFFF", HexCase::Any, false, 0, 0}, // one too many
        {"0G12", HexCase::Any, false, 0, 0},
        {"0x12", HexCase::Any, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[2] = {};
        ASSERT_EQ(DecodeHex(c.text, out, 2, c.digits), c.taken);
        // The output is compared only after a success. What a refused text leaves in the buffer is
        // not fixed here, so callers should not read it.
        if (c.taken) {
            EXPECT_EQ(out[0], c.first);
            EXPECT_EQ(out[1], c.second);
        }
    }
    uint8_t one = 0;
    // The view is given its length of 2 because a view made from the bare literal would end before
    // the NUL and test only a short text.
    EXPECT_FALSE(DecodeHex(std::string_view("7\0", 2), &one, 1)) << "a NUL is no digit";
    const uint8_t bytes[] = {0x00, 0x9C, 0xF1};
    EXPECT_EQ(HexBytes(bytes, 3), "009CF1");
}

// The class is the number after the sentence name. In these cases classes 1 and 4 need a gap and
// class 2 does not, and "01" is read as 1.
TEST(CommandNeedsGap, OnlyTheClassesWithOnePendingCommand) {
    EXPECT_TRUE(CommandNeedsGap(command::Save()));
    EXPECT_TRUE(CommandNeedsGap("$PKWO,4,5,0,0"));
    EXPECT_TRUE(CommandNeedsGap("$GPKWO,01,43,2,0")) << "the station reads the triple and a number";
    EXPECT_FALSE(CommandNeedsGap(command::Version()));
    EXPECT_FALSE(CommandNeedsGap("$PKWO,2,17,1,0,1500,21,1,0,0"));
    EXPECT_FALSE(CommandNeedsGap("$AISSD,,SKERRY,1,2,3,4"));
}

// The expected sentences get their checksum from WithChecksum, which the first test holds to fixed
// text, so only the codes are at stake here. In SendOnce, channel A is written as 0 and channel B
// as 2.
TEST(CommandSentences, CarryTheCodesOfTheCommandTask) {
    EXPECT_EQ(command::Save(), WithChecksum("$PKWO,1,44,0,0"));
    EXPECT_EQ(command::LoadAndDump(), WithChecksum("$PKWO,1,45,0,0"));
    EXPECT_EQ(command::Clear(), WithChecksum("$PKWO,1,46,0,0"));
    EXPECT_EQ(command::Trace(2), WithChecksum("$PKWO,1,43,2,0"));
    EXPECT_EQ(command::SendOnce('B'), WithChecksum("$PKWO,1,21,2,0"));
    EXPECT_EQ(command::SendOnce('A'), WithChecksum("$PKWO,1,21,0,0"));
    EXPECT_EQ(command::SelectChannel('B'), WithChecksum("$PKWO,4,3,0,0"));
    EXPECT_EQ(LineTime(3840), std::chrono::seconds(1)) << "38400 baud, ten bit times a byte";
}

} // namespace
} // namespace skerry::op
