// SPDX-License-Identifier: MIT
#include "radio/frame_builder.h"

#include "tests/radio/radio_examples.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skerry::test {
namespace {

struct FrameBuilder : ::testing::Test, StationFixture {
    TxFrameWork& w = st.txFrame;

    void Build(uint8_t code, uint8_t arg = 'A', uint16_t word = 0) {
        TaskPost(st, TASK_TX_BUILD, code, word, arg);
        TaskTxBuild(st, st.tasks.slots[TASK_TX_BUILD]);
    }
    void BuildExampleMsg21() {
        SetUpExampleAton(st);
        TaskReportAssembly(st, st.tasks.slots[TASK_REPORT_ASSEMBLY]);
        Build(21);
    }
    std::string Bits(unsigned from, unsigned count) const {
        std::string s;
        for (unsigned i = from; i < from + count; ++i) {
            s.push_back(static_cast<char>('0' + w.bits[i]));
        }
        return s;
    }
    // Stuffed body bits for the given bytes, from a cleared stuffing register.
    std::string Stuff(std::initializer_list<uint8_t> bytes) {
        w.bitPos = 0;
        w.bitCount = 0;
        w.stuffReg = 0;
        for (uint8_t b : bytes) {
            PutByteStuffed(st, b);
        }
        return Bits(0, w.bitCount);
    }
};

TEST(Crc, CheckValueAndTable) {
    const std::string check = "123456789";
    EXPECT_EQ(FrameCheckSequence({reinterpret_cast<const uint8_t*>(check.data()), check.size()}),
              0x906E);
    EXPECT_EQ(Crc16Table[1], 0x1189);
    EXPECT_EQ(Crc16Table[2], 0x2312);
    EXPECT_EQ(Crc16Table[128], 0x8408);
    EXPECT_EQ(FrameCheckSequence({}), 0x0000); // NOT of the initial 0xFFFF
}

TEST_F(FrameBuilder, StuffingInsertsAZeroAfterFiveOnesAcrossBytes) {
    const struct {
        std::initializer_list<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {{0xFF, 0xFF}, "1111101111101111101"},
        {{0xF0, 0x01}, "00001111100000000"},
        {{0x1F}, "111110000"},              // exactly five: the zero is still inserted
        {{0x0F, 0x00}, "1111000000000000"}, // four ones: nothing inserted
        {{0x7E}, "011111010"},              // a flag inside the body cannot survive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Stuff(c.bytes), c.line);
    }
}

TEST_F(FrameBuilder, RawBytesGoOutLeastSignificantBitFirstUnstuffed) {
    w.bitPos = 0;
    w.bitCount = 0;
    PutByteRaw(st, 0xFF);
    PutByteRaw(st, 0x01);
    EXPECT_EQ(Bits(0, w.bitCount), "1111111110000000");
}

TEST_F(FrameBuilder, ExampleFrameHasItsFcsStuffingAndLength) {
    BuildExampleMsg21();
    EXPECT_EQ(w.crc, 0xE457);
    EXPECT_EQ(w.payload[45], 0x57);
    EXPECT_EQ(w.payload[46], 0xE4);
    EXPECT_EQ(w.preambleBits, 40);
    // 40 preamble + 376 body + 2 stuffed + 16 end flag and ramp byte.
    EXPECT_EQ(w.bitCount, 434);
}

TEST_F(FrameBuilder, FirstLineBitsAndTheirNrziLevels) {
    SetUpExampleAton(st);
    TaskReportAssembly(st, st.tasks.slots[TASK_REPORT_ASSEMBLY]);
    std::string expectedLine;
    for (int i = 0; i < 16; ++i) {
        expectedLine += "10";
    }
    expectedLine += "01111110"
                    "00101010";
    std::string expectedLevels;
    for (int i = 0; i < 8; ++i) {
        expectedLevels += "0110";
    }
    expectedLevels += "11111110"
                      "10011001";

    Build(21);
    EXPECT_EQ(Bits(0, 48), expectedLevels);

    // Undo NRZI on the built levels to see the line bits.
    std::string line;
    uint8_t prev = 0;
    for (unsigned i = 0; i < 48; ++i) {
        line.push_back(w.bits[i] == prev ? '1' : '0');
        prev = w.bits[i];
    }
    EXPECT_EQ(line, expectedLine);
}

TEST_F(FrameBuilder, BuiltFramesDecodeBackToPayloadAndValidFcs) {
    const struct {
        uint8_t code;
        std::size_t length;
    } cases[] = {{21, 45}, {8, 44}};
    for (const auto& c : cases) {
        SetUpExampleAton(st);
        TaskReportAssembly(st, st.tasks.slots[TASK_REPORT_ASSEMBLY]);
        SetUpExampleMetHydro(st.metHydro);
        Build(c.code);
        const auto bytes = DecodeHdlcFrame(w.bits.data(), w.bitCount);
        ASSERT_EQ(bytes.size(), c.length + 2) << int{c.code};
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.length),
                               w.payload.begin()));
        // Running the CRC over message and FCS leaves the X-25 residue.
        EXPECT_EQ(FrameCheckSequence(bytes), 0xF0B8 ^ 0xFFFF);
    }
}

TEST_F(FrameBuilder, WorstCaseStuffingStillFits) {
    // All-ones text maximises stuffed zeros; the frame must stay in its buffer.
    st.config.mmsi = -1;
    st.config.name.fill(static_cast<char>(0xFF));
    st.config.nameExtension.fill(static_cast<char>(0xFF));
    st.config.latitude = -1;
    st.config.longitude = -1;
    st.config.dimensionWord = 0xFFFFFFFF;
    st.config.atonStatus = 0xFF;
    st.config.atonType = 0xFF;
    Build(21);
    EXPECT_LE(w.bitCount, TX_BIT_CAPACITY);
    const auto bytes = DecodeHdlcFrame(w.bits.data(), w.bitCount);
    ASSERT_EQ(bytes.size(), 47u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 45, w.payload.begin()));
    EXPECT_EQ(st.txSamples.sampleCount, w.bitCount * 8);
}

TEST_F(FrameBuilder, MessageBuildHandsPayloadToTheVdoReport) {
    BuildExampleMsg21();
    EXPECT_EQ(st.vdoCopy.length, 45);
    EXPECT_TRUE(std::equal(EXAMPLE_MSG21.begin(), EXAMPLE_MSG21.end(), st.vdoCopy.data.begin()));
    const TaskSlot& vdo = st.tasks.slots[TASK_VDO_REPORT];
    EXPECT_NE(vdo.state, READY) << "the keying makes the report ready";
    EXPECT_EQ(vdo.msgCode, 21);
    EXPECT_EQ(vdo.msgArg, 'A');
    TxKeyOnFrame(st);
    EXPECT_EQ(vdo.state, READY);
    TxKeyOff(st);
    EXPECT_EQ(st.tasks.slots[TASK_IDLE].msgCode, 12);
    EXPECT_EQ(st.tasks.slots[TASK_IDLE].state, READY);

    Build(8, 'B', 7);
    EXPECT_EQ(st.vdoCopy.length, 44);
    EXPECT_EQ(vdo.msgCode, 8);
    EXPECT_EQ(vdo.msgArg, 'B');
    EXPECT_EQ(vdo.msgWord, 7);
}

TEST_F(FrameBuilder, TestPatternLeavesTheFrameAndVdoCopyAlone) {
    BuildExampleMsg21();
    const auto bitsBefore = w.bits;
    const auto vdoBefore = st.vdoCopy.data;
    const uint16_t countBefore = w.bitCount;
    st.tasks.slots[TASK_VDO_REPORT].state = 0;

    Build(96, 8);
    EXPECT_EQ(w.bits, bitsBefore);
    EXPECT_EQ(w.bitCount, countBefore);
    EXPECT_EQ(w.payload[45], 0x57); // FCS bytes untouched: pattern 8 is 16 bits
    EXPECT_EQ(st.vdoCopy.data, vdoBefore);
    EXPECT_NE(st.tasks.slots[TASK_VDO_REPORT].state, READY);
    EXPECT_EQ(st.txSamples.sampleCount, 128);
    EXPECT_TRUE(st.regs.SampleTimerRun()); // keyed at once
    EXPECT_EQ(st.regs.DmaMode, 11);
}

TEST_F(FrameBuilder, OtherCodesBuildNothing) {
    for (const int code : {0, 7, 9, 20, 22, 95, 97, 255}) {
        w.bitCount = 999;
        st.tasks.slots[TASK_IDLE].state = 0;
        st.tasks.slots[TASK_VDO_REPORT].state = 0;
        Build(static_cast<uint8_t>(code));
        EXPECT_EQ(w.bitCount, 999) << code;
        EXPECT_EQ(st.tasks.slots[TASK_IDLE].state, READY);
        EXPECT_NE(st.tasks.slots[TASK_VDO_REPORT].state, READY);
    }
}

TEST_F(FrameBuilder, TestPatternWithAnUnknownCodeKeysNothing) {
    for (const int arg : {0, 3, 15, 255}) {
        Build(96, static_cast<uint8_t>(arg));
        EXPECT_FALSE(st.regs.SampleTimerRun()) << arg;
        EXPECT_EQ(st.txSamples.sampleCount, 0);
    }
}

} // namespace
} // namespace skerry::test
