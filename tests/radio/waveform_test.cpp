// SPDX-License-Identifier: MIT
#include "radio/waveform.h"

#include "tests/radio/radio_examples.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace skerry::test {
namespace {

struct Waveform : ::testing::Test, StationFixture {
    TxSampleBuffer& tx = st.txSamples;

    void BuildExampleMsg21() {
        SetUpExampleAton(st);
        TaskReportAssembly(st, st.tasks.slots[TASK_REPORT_ASSEMBLY]);
        TaskPost(st, TASK_TX_BUILD, 21, 0, 'A');
        TaskTxBuild(st, st.tasks.slots[TASK_TX_BUILD]);
    }
    // The GmskShapeTable row each bit period was drawn from, found by its samples.
    std::vector<int> Rows(uint16_t count) const {
        std::vector<int> rows;
        for (uint16_t bit = 0; bit < count / 8; ++bit) {
            int found = -1;
            for (int r = 0; r < 8; ++r) {
                const auto& shape = GmskShapeTable[static_cast<std::size_t>(r)];
                if (std::equal(shape.begin(), shape.end(), tx.samples.begin() + bit * 8)) {
                    found = r;
                }
            }
            rows.push_back(found);
        }
        return rows;
    }
    void TestControl(uint8_t code) {
        TaskPost(st, TASK_TEST_CONTROL, code, 0, 0);
        TaskTestControl(st, st.tasks.slots[TASK_TEST_CONTROL]);
    }
};

TEST_F(Waveform, FrameHasLeadInAndPowerRampsAtBothEnds) {
    BuildExampleMsg21();
    ASSERT_EQ(tx.sampleCount, 3472);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(tx.samples[i], 127) << i;
    }
    const uint8_t steps[] = {0, 127, 133, 138, 143, 148, 153, 158};
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(tx.paLevels[i], steps[i / 8]) << i;
        EXPECT_EQ(tx.paLevels[3471 - i], steps[i / 8]) << 3471 - i;
    }
    for (std::size_t i = 64; i < 3472 - 64; ++i) {
        ASSERT_EQ(tx.paLevels[i], 158) << i;
    }
}

TEST_F(Waveform, FirstModulatedSamplesFollowTheTrainingSequence) {
    BuildExampleMsg21();
    const std::vector<uint8_t> expected = {128, 90, 60, 38, 25, 18, 15, 14,
                                           13,  14, 15, 18, 25, 38, 60, 90};
    EXPECT_EQ(std::vector<uint8_t>(tx.samples.begin() + 64, tx.samples.begin() + 80), expected);
}

// Drive values trail the line levels by one bit: the centre of bit period
// i + 1 is above or below 128 as level i is 1 or 0.
TEST_F(Waveform, DriveFollowsTheNrziLevelsOneBitLate) {
    BuildExampleMsg21();
    const TxFrameWork& w = st.txFrame;
    for (uint16_t i = 8; i + 1 < w.bitCount; ++i) {
        const uint8_t centre = tx.samples[(i + 1u) * 8u + 4u];
        ASSERT_EQ(centre > 128, w.bits[i] == 1) << "level " << i;
    }
}

TEST_F(Waveform, TestPatternsDrawTheirRows) {
    const struct {
        uint8_t code;
        std::vector<int> rows;
    } cases[] = {
        {5, {1, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2}},
        {8, {1, 3, 7, 7, 7, 7, 7, 7, 6, 4, 0, 0, 0, 0, 0, 0}},
        {4, {0, 1, 2, 5, 2, 5, 2, 5, 3, 7, 6, 4, 1, 3, 6, 4}},
        {6, {1, 3, 6, 4, 1, 3, 6, 4, 1, 3, 6, 4, 1, 3, 6, 4}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(BuildTestPattern(st, st.txFrame.payload, c.code));
        EXPECT_EQ(tx.sampleCount, 128);
        EXPECT_EQ(Rows(tx.sampleCount), c.rows) << int{c.code};
    }
}

TEST_F(Waveform, TestPatternBitsAndLengths) {
    const struct {
        uint8_t code;
        uint16_t samples;
        const char* bits;
    } cases[] = {
        {4, 128, "0101010111001100"},
        {7, 128, "1111000011110000"},
        {9, 256, "11111111111111110000000000000000"},
        {10, 512, nullptr},
        {11, 1024, nullptr},
        {14, 1024, nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(BuildTestPattern(st, st.txFrame.payload, c.code));
        EXPECT_EQ(tx.sampleCount, c.samples) << int{c.code};
        std::string bits;
        for (std::size_t i = 0; i < c.samples / 8u; ++i) {
            bits.push_back(static_cast<char>('0' + st.txFrame.payload[i]));
        }
        if (c.bits != nullptr) {
            EXPECT_EQ(bits, c.bits);
        } else {
            const std::size_t half = bits.size() / 2;
            EXPECT_EQ(bits, std::string(half, '1') + std::string(half, '0')) << int{c.code};
        }
    }
}

TEST_F(Waveform, TestPatternLeavesThePowerLevelsOfTheLastFrame) {
    BuildExampleMsg21();
    const auto levels = tx.paLevels;
    ASSERT_TRUE(BuildTestPattern(st, st.txFrame.payload, 11));
    EXPECT_EQ(tx.sampleCount, 1024);
    EXPECT_EQ(tx.paLevels, levels);
}

TEST_F(Waveform, UnknownPatternCodeTouchesNothing) {
    BuildExampleMsg21();
    const auto samples = tx.samples;
    for (const uint8_t code : std::initializer_list<uint8_t>{0, 3, 15, 96, 255}) {
        EXPECT_FALSE(BuildTestPattern(st, st.txFrame.payload, code));
        EXPECT_EQ(tx.sampleCount, 3472);
        EXPECT_EQ(tx.samples, samples);
    }
    std::array<uint8_t, 8> small{};
    EXPECT_FALSE(BuildTestPattern(st, small, 4));
}

TEST_F(Waveform, ChannelSelectKeepsTheOtherPortBits) {
    st.regs.ControlPort = 0x0F | CHANNEL_B_SELECT | TX_ENABLE;
    TestControl(2);
    EXPECT_EQ(st.regs.ControlPort, 0x0F | CHANNEL_A_SELECT | TX_ENABLE);
    TestControl(3);
    EXPECT_EQ(st.regs.ControlPort, 0x0F | CHANNEL_B_SELECT | TX_ENABLE);
}

TEST_F(Waveform, CarrierOnAndOffPlayNothing) {
    st.regs.ControlPort = 0x0F;
    TestControl(22);
    EXPECT_EQ(st.regs.ControlPort, 0x0F | TX_ENABLE | PA_ENABLE);
    EXPECT_EQ(st.regs.PaLevelDac, 158);
    loop.RunPasses(10);
    EXPECT_EQ(st.regs.SimTxLevel[0], 0); // the sample timer was never started
    TestControl(20);
    EXPECT_EQ(st.regs.ControlPort, 0x0F);
    EXPECT_EQ(st.regs.PaLevelDac, 0);
}

TEST_F(Waveform, PatternCodesPostATestBuildAndOthersOnlyAcknowledge) {
    for (uint8_t code = 0; code < 255; ++code) {
        TaskSlot& build = st.tasks.slots[TASK_TX_BUILD];
        build =
            TaskSlot{build.armed, build.taskId, build.restState, 0, 0, 0, 0, 0, 0, build.handler};
        st.regs.ControlPort = 0x05;
        st.regs.PaLevelDac = 77;
        TestControl(code);
        EXPECT_NE(st.tasks.slots[TASK_TEST_CONTROL].state, READY);
        const bool pattern = code >= 4 && code <= 14;
        EXPECT_EQ(build.state == READY, pattern) << int{code};
        if (pattern) {
            EXPECT_EQ(build.msgCode, 96);
            EXPECT_EQ(build.msgArg, code);
            EXPECT_EQ(build.msgWord, 0);
        }
        if (code != 2 && code != 3 && code != 20 && code != 22) {
            EXPECT_EQ(st.regs.ControlPort, 0x05) << int{code};
            EXPECT_EQ(st.regs.PaLevelDac, 77) << int{code};
        }
    }
}

} // namespace
} // namespace skerry::test
