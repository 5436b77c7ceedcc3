// SPDX-License-Identifier: MIT
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/panel/panel_routines.h"
#include "kernel/station_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace skerry {
namespace {

struct SchedulePanelTest : ::testing::Test {
    PanelModel panel;
    StationConfig config{};

    std::vector<std::string> Lines() const { return panel.ListLines(ID_SCHEDULE_LIST); }
};

TEST_F(SchedulePanelTest, AllZeroScheduleListsEveryMinute) {
    ShowSchedule(panel, config);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines.front(), "00,0000,00,0 - 000000,000000,000000");
    EXPECT_EQ(lines[1], "01,0000,00,0 - 000000,000000,002250");
    EXPECT_EQ(lines.back(), "59,0000,00,0 - 000000,000000,132750");
}

TEST_F(SchedulePanelTest, EntryFieldsInTheirColumns) {
    config.schedule[3] = ScheduleEntry{21, 1, 100, 0, 0};
    config.schedule[4] = ScheduleEntry{8, 2, 2249, -1, 4500};
    ShowSchedule(panel, config);
    const auto lines = Lines();
    EXPECT_EQ(lines[3], "03,0100,21,1 - 000000,000000,006850");
    EXPECT_EQ(lines[4], "04,2249,08,2 - -00001,004500,011249");
}

TEST_F(SchedulePanelTest, RedrawReplacesTheList) {
    ShowSchedule(panel, config);
    config.schedule[0].slotOffset = 7;
    ShowSchedule(panel, config);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], "00,0007,00,0 - 000000,000000,000007");
}

TEST_F(SchedulePanelTest, WidestValuesFitTheLineBuffer) {
    // Every field at the far end of its type: 49 characters, still whole.
    config.schedule[59] = ScheduleEntry{255, 255, 65535, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::min()};
    ShowSchedule(panel, config);
    const std::string line = Lines().back();
    EXPECT_EQ(line, "59,65535,255,255 - -2147483648,-2147483648,198285");
    EXPECT_EQ(line.size(), 49u);
}

struct ReferencePositionTest : ::testing::Test {
    PanelModel panel;
    StationConfig config{};
};

TEST_F(ReferencePositionTest, ShowsDegreesMinutesAndTenThousandths) {
    config.refLatDegrees = 25;
    config.refLatMinutes = 50;
    config.refLatSeconds = 30.0;
    config.refLatHemisphere = 'S';
    config.refLonDegrees = 3;
    config.refLonMinutes = 7.9;
    config.refLonSeconds = 59.999;
    config.refLonHemisphere = 'W';
    config.offPositionRadius = 250.75;
    config.offPositionOverride = 1;
    ShowReferencePosition(panel, config);
    EXPECT_EQ(panel.Text(ID_REF_LATITUDE), "25*50.5000'S");
    EXPECT_EQ(panel.Text(ID_REF_LONGITUDE), "003*07.9999'W");
    EXPECT_EQ(panel.Text(ID_REF_RADIUS), "250");
    EXPECT_TRUE(panel.Checked(ID_OFF_POSITION_FLAG));

    config.offPositionOverride = 0;
    ShowReferencePosition(panel, config);
    EXPECT_FALSE(panel.Checked(ID_OFF_POSITION_FLAG));
}

TEST_F(ReferencePositionTest, ValuesNoIntegerHoldsAreClampedNotConverted) {
    // A record loaded from a blank or foreign EEPROM may hold any double.
    config.refLatDegrees = std::numeric_limits<double>::quiet_NaN();
    config.refLatMinutes = 1e300;
    config.refLatSeconds = -std::numeric_limits<double>::infinity();
    config.refLatHemisphere = 'N';
    config.offPositionRadius = -1.0;
    ShowReferencePosition(panel, config);
    EXPECT_EQ(panel.Text(ID_REF_LATITUDE), "00*2147483647.-2147483648'N");
    EXPECT_EQ(panel.Text(ID_REF_RADIUS), "4294967295");
}

} // namespace
} // namespace skerry
