// SPDX-License-Identifier: MIT
// The station's !AIVDO reports, decoded by gpsd's gpsdecode.
#include "tests/interop/interop_support.h"
#include "tests/radio/radio_examples.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace skerry::test {
namespace {

struct Gpsdecode : ::testing::Test, StationFixture {
    ScratchDir dir;

    void SetUp() override {
        if (!ToolInstalled("gpsdecode")) {
            GTEST_SKIP() << "gpsdecode (gpsd-clients) is not installed";
        }
        ASSERT_TRUE(dir.ok());
        host.TakeOutput();
    }
    // Builds and reports one message the way a scheduled slot does; returns
    // gpsdecode's unscaled JSON for it.
    std::string BuildAndDecode(uint8_t msgCode, char channel) {
        TaskMakeReady(st, TASK_REPORT_ASSEMBLY);
        TaskPost(st, TASK_TX_BUILD, msgCode, 0, static_cast<uint8_t>(channel));
        TaskMakeReady(st, TASK_TX_BUILD);
        DrainTasks();
        KeyAndReport();
        const std::string sentences = host.TakeOutput();
        EXPECT_NE(sentences.find("!AIVDO,2,2,"), std::string::npos) << sentences;
        WriteText(dir / "vdo.nmea", sentences);
        return RunTool("gpsdecode -u < '" + (dir / "vdo.nmea").string() + "'");
    }
    static std::string Field(const std::string& json, const char* key) {
        return JsonField(json, key).value_or("<missing " + std::string(key) + ">");
    }
};

struct AtonCase {
    const char* label;
    const char* name; // as stored, at most 20 characters
    const char* extension;
    uint8_t atonType, epfdType, timeStamp, offPosition, atonStatus;
    uint16_t dimA, dimB;
    uint8_t dimC, dimD;
    uint8_t fixQuality;
    bool noFix;
};

// gpsd reports name and extension as one text, and stops at the first unused
// ('@') position.
std::string ExpectedName(const AtonCase& c) {
    std::string name = c.name;
    if (name.size() == 20) {
        name += c.extension;
    }
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

TEST_F(Gpsdecode, AtonReportsDecodeToTheStationsConfiguration) {
    const AtonCase cases[] = {
        {"example", "NORTH PIER LIGHT", "", 3, 1, 38, 0, 0, 10, 5, 3, 2, 2, false},
        {"full name with extension", "SKERRY OUTER BEACON ", "EAST CARDINAL", 11, 7, 59, 1, 0xA5,
         300, 200, 40, 50, 1, false},
        {"flags and status", "WRECK 7", "", 28, 3, 61, 1, 0xFF, 511, 511, 63, 63, 6, false},
        {"no fix", "NO FIX BUOY", "", 1, 0, 60, 0, 0x01, 0, 0, 0, 0, 0, true},
    };
    for (const AtonCase& c : cases) {
        SCOPED_TRACE(c.label);
        SetUpExampleAton(st);
        StationConfig& cfg = st.config;
        cfg.name = {};
        std::memcpy(cfg.name.data(), c.name, std::strlen(c.name));
        cfg.nameExtension = {};
        std::memcpy(cfg.nameExtension.data(), c.extension, std::strlen(c.extension));
        cfg.atonType = c.atonType;
        cfg.epfdType = c.epfdType;
        cfg.timeStamp = c.timeStamp;
        cfg.offPosition = c.offPosition;
        cfg.atonStatus = c.atonStatus;
        cfg.dimA = c.dimA;
        cfg.dimB = c.dimB;
        cfg.dimC = c.dimC;
        cfg.dimD = c.dimD;
        st.epfdFixQuality = c.fixQuality;
        if (c.noFix) {
            SetFix(st, 91, 0, 0, 'N', 181, 0, 0, 'E');
        } else if (c.fixQuality == 6) {
            SetFix(st, 33, 51, 4321, 'S', 151, 12, 9876, 'E');
        }

        const std::string json = BuildAndDecode(21, 'A');
        EXPECT_EQ(Field(json, "type"), "21") << json;
        EXPECT_EQ(Field(json, "mmsi"), std::to_string(EXAMPLE_MMSI));
        EXPECT_EQ(Field(json, "aid_type"), std::to_string(c.atonType));
        EXPECT_EQ(Field(json, "name"), ExpectedName(c));
        EXPECT_EQ(Field(json, "lon"), std::to_string(st.config.longitude));
        EXPECT_EQ(Field(json, "lat"), std::to_string(st.config.latitude));
        EXPECT_EQ(Field(json, "accuracy"), (c.fixQuality & 2) != 0 ? "true" : "false");
        EXPECT_EQ(Field(json, "to_bow"), std::to_string(c.dimA));
        EXPECT_EQ(Field(json, "to_stern"), std::to_string(c.dimB));
        EXPECT_EQ(Field(json, "to_port"), std::to_string(c.dimC));
        EXPECT_EQ(Field(json, "to_starboard"), std::to_string(c.dimD));
        EXPECT_EQ(Field(json, "epfd"), std::to_string(c.epfdType));
        EXPECT_EQ(Field(json, "second"), std::to_string(c.timeStamp));
        EXPECT_EQ(Field(json, "off_position"), c.offPosition != 0 ? "true" : "false");
        EXPECT_EQ(Field(json, "regional"), std::to_string(c.atonStatus));
        EXPECT_EQ(Field(json, "raim"), "false");
        EXPECT_EQ(Field(json, "virtual_aid"), "false");
    }
}

TEST_F(Gpsdecode, MetHydroReportDecodesAsTheImoApplication) {
    SetUpExampleAton(st);
    SetUpExampleMetHydro(st.metHydro);
    const std::string json = BuildAndDecode(8, 'B');
    EXPECT_EQ(Field(json, "type"), "8") << json;
    EXPECT_EQ(Field(json, "mmsi"), std::to_string(EXAMPLE_MMSI));
    EXPECT_EQ(Field(json, "dac"), "1");
    EXPECT_EQ(Field(json, "fid"), "3");
    // gpsd does not interpret this application; it hands back its 296 bits.
    std::string hex = "296:";
    for (std::size_t i = 7; i < EXAMPLE_MSG8.size(); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", EXAMPLE_MSG8[i]);
        hex += byte;
    }
    // Task 4 refills position and time from the example fix: the same values.
    EXPECT_EQ(Field(json, "data"), hex);
}

} // namespace
} // namespace skerry::test
