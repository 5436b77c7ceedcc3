// SPDX-License-Identifier: MIT
#include "radio/report_assembly.h"

#include "tests/radio/radio_examples.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace skerry::test {
namespace {

struct ReportAssembly : ::testing::Test, StationFixture {
    void RunTask4() { TaskReportAssembly(st, st.tasks.slots[TASK_REPORT_ASSEMBLY]); }

    std::vector<uint8_t> Encode() {
        std::array<uint8_t, MSG21_PAYLOAD_BYTES> out{};
        EXPECT_EQ(EncodeMsg21(out, st.config), 45);
        return {out.begin(), out.end()};
    }
};

TEST_F(ReportAssembly, ExampleAtonEncodesToTheReferencePayload) {
    SetUpExampleAton(st);
    RunTask4();
    EXPECT_EQ(Encode(), std::vector<uint8_t>(EXAMPLE_MSG21.begin(), EXAMPLE_MSG21.end()));
}

TEST_F(ReportAssembly, FixIsConvertedToBothMessagesUnits) {
    SetUpExampleAton(st);
    RunTask4();
    EXPECT_EQ(int32_t{st.config.latitude}, 30901234);
    EXPECT_EQ(int32_t{st.config.longitude}, -625000);
    EXPECT_EQ(st.metHydro.latitude, 3090123);
    EXPECT_EQ(st.metHydro.longitude, -62500);
    EXPECT_EQ(st.metHydro.mmsi, static_cast<uint32_t>(EXAMPLE_MMSI));
    EXPECT_EQ(st.metHydro.utcTime, 20 * 2048 + 14 * 64 + 35);
    // West longitude goes out as 28-bit two's complement.
    const auto payload = Encode();
    EXPECT_EQ(PayloadBits(payload.data(), 164, 28), 0xFF67698u);
    EXPECT_EQ(PayloadBits(payload.data(), 192, 27), 30901234u);
}

TEST_F(ReportAssembly, NoFixGivesTheNotAvailablePosition) {
    // What the EPFD link holds without a fix.
    SetFix(st, 91, 0, 0, 'N', 181, 0, 0, 'E');
    st.epfdFixQuality = 0;
    st.config.positionAccuracy = 1;
    st.config.assignedMode = 0;
    st.config.raimFlag = 1;
    st.config.virtualFlag = 1;
    RunTask4();
    EXPECT_EQ(int32_t{st.config.latitude}, 54600000);
    EXPECT_EQ(int32_t{st.config.longitude}, 108600000);
    EXPECT_EQ(st.config.positionAccuracy, 0);
    EXPECT_EQ(st.config.raimFlag, 0);
    EXPECT_EQ(st.config.virtualFlag, 0);
    EXPECT_EQ(st.config.assignedMode, 1);
    const auto payload = Encode();
    EXPECT_EQ(PayloadBits(payload.data(), 164, 28), 0x6791AC0u);
    EXPECT_EQ(PayloadBits(payload.data(), 192, 27), 0x3412140u);
}

TEST_F(ReportAssembly, UnknownHemisphereLettersCountAsNorthAndEast) {
    SetFix(st, 10, 0, 0, '?', 20, 0, 0, 0);
    RunTask4();
    EXPECT_EQ(int32_t{st.config.latitude}, 600 * 10000);
    EXPECT_EQ(int32_t{st.config.longitude}, 1200 * 10000);
}

TEST_F(ReportAssembly, PositionAccuracyIsBitOneOfTheFixQuality) {
    const struct {
        uint8_t quality;
        uint8_t accuracy;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {6, 1}, {7, 1}, {8, 0}};
    for (const auto& c : cases) {
        st.epfdFixQuality = c.quality;
        RunTask4();
        EXPECT_EQ(st.config.positionAccuracy, c.accuracy) << "quality " << int{c.quality};
    }
}

TEST_F(ReportAssembly, DimensionWordPacksAndTruncatesEachDimension) {
    const struct {
        uint16_t a, b;
        uint8_t c, d;
        uint32_t word;
    } cases[] = {
        {10, 5, 3, 2, 0x014050C2u},
        {600, 5, 3, 2, (88u << 21) | 0x50C2u}, // 600 & 511 = 88
        {0xFFFF, 0xFFFF, 0xFF, 0xFF, 0x3FFFFFFFu},
        {0, 512, 64, 64, 0},
    };
    for (const auto& c : cases) {
        st.config.dimA = c.a;
        st.config.dimB = c.b;
        st.config.dimC = c.c;
        st.config.dimD = c.d;
        RunTask4();
        EXPECT_EQ(uint32_t{st.config.dimensionWord}, c.word) << c.a << " " << c.b;
    }
}

TEST_F(ReportAssembly, AcknowledgesAndNotifiesTaskZero) {
    TaskMakeReady(st, TASK_REPORT_ASSEMBLY);
    TaskDispatch(st);
    EXPECT_NE(st.tasks.slots[TASK_REPORT_ASSEMBLY].state, READY);
    EXPECT_EQ(st.tasks.slots[TASK_IDLE].state, READY);
    EXPECT_EQ(st.tasks.slots[TASK_IDLE].msgCode, 11);
}

// Each field lands in its own bits and nowhere else: setting every field to
// all ones in turn must light exactly its range of the payload.
TEST_F(ReportAssembly, EveryFieldIsMaskedToItsOwnBits) {
    struct Field {
        const char* name;
        void (*set)(StationConfig&);
        unsigned first, width;
    };
    const Field fields[] = {
        {"mmsi", [](StationConfig& c) { c.mmsi = -1; }, 8, 30},
        {"atonType", [](StationConfig& c) { c.atonType = 0xFF; }, 38, 5},
        {"name", [](StationConfig& c) { c.name.fill(static_cast<char>(0xFF)); }, 43, 120},
        {"accuracy", [](StationConfig& c) { c.positionAccuracy = 0xFF; }, 163, 1},
        {"longitude", [](StationConfig& c) { c.longitude = -1; }, 164, 28},
        {"latitude", [](StationConfig& c) { c.latitude = -1; }, 192, 27},
        {"dimensions", [](StationConfig& c) { c.dimensionWord = 0xFFFFFFFFu; }, 219, 30},
        {"epfdType", [](StationConfig& c) { c.epfdType = 0xFF; }, 249, 4},
        {"timeStamp", [](StationConfig& c) { c.timeStamp = 0xFF; }, 253, 6},
        {"offPosition", [](StationConfig& c) { c.offPosition = 0xFF; }, 259, 1},
        {"atonStatus", [](StationConfig& c) { c.atonStatus = 0xFF; }, 260, 8},
        {"raim", [](StationConfig& c) { c.raimFlag = 0xFF; }, 268, 1},
        {"virtual", [](StationConfig& c) { c.virtualFlag = 0xFF; }, 269, 1},
        {"assigned", [](StationConfig& c) { c.assignedMode = 0xFF; }, 270, 1},
        {"extension", [](StationConfig& c) { c.nameExtension.fill(static_cast<char>(0xFF)); }, 272,
         84},
    };
    for (const Field& f : fields) {
        st.config = StationConfig{};
        f.set(st.config);
        const auto payload = Encode();
        for (unsigned bit = 0; bit < 360; ++bit) {
            const bool inField = bit >= f.first && bit < f.first + f.width;
            const bool idBit = bit < 6 && ((21u >> (5 - bit)) & 1u) != 0;
            EXPECT_EQ(PayloadBits(payload.data(), bit, 1), inField || idBit ? 1u : 0u)
                << f.name << " bit " << bit;
        }
    }
}

TEST_F(ReportAssembly, TextSendsTheLowSixBitsOfEachStoredByte) {
    st.config.name = {};
    st.config.name[0] = 'A'; // 0x41 -> 1
    st.config.name[1] = 'a'; // 0x61 -> 33, sent as stored
    st.config.name[2] = ' '; // 0x20 -> 32
    st.config.nameExtension = {};
    st.config.nameExtension[13] = '_'; // 0x5F -> 31, last character
    const auto payload = Encode();
    EXPECT_EQ(PayloadBits(payload.data(), 43, 6), 1u);
    EXPECT_EQ(PayloadBits(payload.data(), 49, 6), 33u);
    EXPECT_EQ(PayloadBits(payload.data(), 55, 6), 32u);
    EXPECT_EQ(PayloadBits(payload.data(), 61, 6), 0u); // unused position is '@'
    EXPECT_EQ(PayloadBits(payload.data(), 272 + 13 * 6, 6), 31u);
}

} // namespace
} // namespace skerry::test
