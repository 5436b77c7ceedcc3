// SPDX-License-Identifier: MIT
// The station's texts keep their decimal point when the desktop's locale
// writes numbers with a comma.
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/panel/panel_routines.h"
#include "host/shell/options.h"
#include "kernel/station_config.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>

namespace skerry {
namespace {

// Makes de_DE the global locale, C library included, for one test.
class GermanLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            std::locale::global(std::locale("de_DE.UTF-8"));
        } catch (const std::runtime_error&) {
            GTEST_SKIP() << "no de_DE.UTF-8 locale (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
        }
    }
    void TearDown() override { std::locale::global(std::locale::classic()); }

    static std::string Printed(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%4.3f", value);
        return text;
    }
};

TEST_F(GermanLocaleTest, ThresholdTextsAndPaceNamesKeepTheirDecimalPoint) {
    ASSERT_EQ(Printed(2.5), "2,500") << "the locale must be one that writes a comma";
    StationConfig config{};
    EventDefinition& e = config.events[2];
    e.condition = 3; // between
    e.input = 1;
    e.threshold1.SetDouble(2.5);
    e.threshold2.SetDouble(-12.345);
    PanelModel panel;
    ShowEventDefinition(panel, config, 2);
    EXPECT_EQ(panel.Text(ID_T1_BETWEEN), "2.50");
    EXPECT_EQ(panel.Text(ID_T2_BETWEEN), "-12.35");
    EXPECT_EQ(DescribePace(Pace::Factor(0.25)), "0.25x");
    EXPECT_EQ(DescribePace(Pace::Factor(1e6)), "1e+06x");
}

} // namespace
} // namespace skerry
