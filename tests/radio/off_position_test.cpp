// SPDX-License-Identifier: MIT
#include "kernel/station.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace skerry::test {
namespace {

struct Position {
    char latHemisphere;
    uint16_t latDegrees, latMinutes, latFraction;
    char lonHemisphere;
    uint16_t lonDegrees, lonMinutes, lonFraction;
};

class OffPositionTest : public ::testing::Test {
protected:
    StationFixture f;
    Station& st = f.st;
    TaskSlot& slot = f.st.tasks.slots[TASK_OFF_POSITION];

    void Reference(char latH, double latD, double latM, double latS, char lonH, double lonD,
                   double lonM, double lonS, double radiusMetres) {
        StationConfig& c = st.config;
        c.refLatHemisphere = latH;
        c.refLatDegrees = latD;
        c.refLatMinutes = latM;
        c.refLatSeconds = latS;
        c.refLonHemisphere = lonH;
        c.refLonDegrees = lonD;
        c.refLonMinutes = lonM;
        c.refLonSeconds = lonS;
        c.offPositionRadius = radiusMetres;
    }

    void Fix(const Position& p) {
        EpfdFix& fix = st.epfdFix;
        fix.latHemisphere = p.latHemisphere;
        fix.latDegrees = p.latDegrees;
        fix.latMinutes = p.latMinutes;
        fix.latFraction = p.latFraction;
        fix.lonHemisphere = p.lonHemisphere;
        fix.lonDegrees = p.lonDegrees;
        fix.lonMinutes = p.lonMinutes;
        fix.lonFraction = p.lonFraction;
        st.epfdFixQuality = 1;
    }

    void Run(int runs) {
        for (int i = 0; i < runs; ++i) {
            TaskOffPosition(st, slot);
        }
    }

    // The text of the last distance display, "" if none.
    std::string Shown() const {
        const std::string prefix = "PanelShowOffPositionDistance ";
        for (auto it = f.host.panelCalls.rbegin(); it != f.host.panelCalls.rend(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                return it->substr(prefix.size());
            }
        }
        return "";
    }

    std::string LastCall() const {
        return f.host.panelCalls.empty() ? "" : f.host.panelCalls.back();
    }
};

struct DistanceCase {
    const char* name;
    double refLatDegrees, refLatMinutes;
    char refLatHemisphere;
    double refLonDegrees;
    char refLonHemisphere;
    Position fix;
    const char* metres;
};

class DistanceTest : public OffPositionTest, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(DistanceTest, AgreesWithTheWorkedExamplesToTheMillimetre) {
    const DistanceCase c = GetParam();
    Reference(c.refLatHemisphere, c.refLatDegrees, c.refLatMinutes, 0, c.refLonHemisphere,
              c.refLonDegrees, 0, 0, 10000.0);
    Fix(c.fix);
    Run(9);
    EXPECT_EQ(Shown(), c.metres);
    EXPECT_EQ(slot.msgArg, 0) << "a cycle ends back at step 0";
    EXPECT_EQ(st.config.offPosition, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DistanceTest,
    ::testing::Values(
        DistanceCase{
            "TenthMinuteNorth", 51, 30, 'N', 1, 'W', {'N', 51, 30, 1000, 'W', 1, 0, 0}, "185.431"},
        DistanceCase{
            "OneMinuteWest", 51, 30, 'N', 1, 'W', {'N', 51, 30, 0, 'W', 1, 1, 0}, "1157.339"},
        DistanceCase{"EquatorNorth", 0, 0, 'N', 0, 'E', {'N', 0, 1, 0, 'E', 0, 0, 0}, "1842.885"},
        DistanceCase{"EquatorEast", 0, 0, 'N', 0, 'E', {'N', 0, 0, 0, 'E', 0, 1, 0}, "1855.326"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(OffPositionTest, OnlyTheNinthRunShowsTheResult) {
    Reference('N', 51, 30, 0, 'W', 1, 0, 0, 100.0);
    Fix({'N', 51, 30, 1000, 'W', 1, 0, 0});
    for (int run = 0; run < 8; ++run) {
        TaskOffPosition(st, slot);
        ASSERT_EQ(slot.msgArg, run + 1);
        ASSERT_TRUE(f.host.panelCalls.empty());
    }
    TaskOffPosition(st, slot);
    EXPECT_EQ(f.host.panelCalls, (std::vector<std::string>{"PanelShowOffPositionDistance 185.431",
                                                           "PanelSetOffPositionFlag 1"}));
    EXPECT_EQ(st.config.offPosition, 1);
}

TEST_F(OffPositionTest, OneCycleUsesTheFixOfItsFirstStep) {
    Reference('N', 51, 30, 0, 'W', 1, 0, 0, 10000.0);
    Fix({'N', 51, 30, 1000, 'W', 1, 0, 0});
    Run(1);
    Fix({'S', 10, 0, 0, 'E', 20, 0, 0}); // the link moves the fix mid-cycle
    Run(8);
    EXPECT_EQ(Shown(), "185.431");
}

TEST_F(OffPositionTest, LosingTheFixPausesTheCycleWhereItStood) {
    Reference('N', 51, 30, 0, 'W', 1, 0, 0, 10000.0);
    Fix({'N', 51, 30, 1000, 'W', 1, 0, 0});
    Run(4);
    st.epfdFixQuality = 0;
    Run(20);
    EXPECT_EQ(slot.msgArg, 4);
    EXPECT_TRUE(f.host.panelCalls.empty());
    st.epfdFixQuality = 1;
    Run(5);
    EXPECT_EQ(Shown(), "185.431");
}

TEST_F(OffPositionTest, EqualPositionsAreZeroAndClearTheIndicator) {
    for (double radius : {0.0, 5.0}) {
        SCOPED_TRACE(radius);
        Reference('S', 25, 50, 30.0, 'E', 28, 14, 58.908, radius);
        Fix({'S', 25, 50, 5000, 'E', 28, 14, 9818});
        st.config.offPosition = 1;
        Run(9);
        EXPECT_EQ(st.offPosition.distance, 0.0);
        EXPECT_EQ(Shown(), "0.000");
        EXPECT_EQ(st.config.offPosition, 0);
        EXPECT_EQ(LastCall(), "PanelSetOffPositionFlag 0");
    }
}

TEST_F(OffPositionTest, DistanceEqualToTheRadiusIsStillOnPosition) {
    Reference('N', 51, 30, 0, 'W', 1, 0, 0, 1.0e6);
    Fix({'N', 51, 30, 1000, 'W', 1, 0, 0});
    Run(9);
    const double d = st.offPosition.distance;
    // The radius whose kilometre limit is exactly the computed distance.
    double radius = d * 1000.0;
    while (radius * 0.001 < d) {
        radius = std::nextafter(radius, 1.0e9);
    }
    while (radius * 0.001 > d) {
        radius = std::nextafter(radius, 0.0);
    }
    ASSERT_EQ(radius * 0.001, d);

    st.config.offPositionRadius = radius;
    st.config.offPosition = 1;
    Run(9);
    EXPECT_EQ(st.config.offPosition, 0);

    double smaller = radius;
    while (smaller * 0.001 >= d) {
        smaller = std::nextafter(smaller, 0.0);
    }
    st.config.offPositionRadius = smaller;
    Run(9);
    EXPECT_EQ(st.config.offPosition, 1);
    EXPECT_EQ(LastCall(), "PanelSetOffPositionFlag 1");
}

TEST_F(OffPositionTest, RadiusZeroFlagsAnyDrift) {
    Reference('N', 0, 0, 0, 'E', 0, 0, 0, 0.0);
    Fix({'N', 0, 0, 1, 'E', 0, 0, 0}); // 1/10000 minute, about 18 cm
    Run(9);
    EXPECT_EQ(Shown(), "0.184");
    EXPECT_EQ(st.config.offPosition, 1);
}

TEST_F(OffPositionTest, AnUndecidableLimitLeavesTheIndicator) {
    Reference('N', 51, 30, 0, 'W', 1, 0, 0, std::nan(""));
    Fix({'N', 51, 30, 1000, 'W', 1, 0, 0});
    st.config.offPosition = 1;
    Run(9);
    EXPECT_EQ(Shown(), "185.431");
    EXPECT_EQ(st.config.offPosition, 1);
    EXPECT_EQ(LastCall(), "PanelShowOffPositionDistance 185.431");
}

TEST_F(OffPositionTest, OverrideForcesTheFlagAndFreezesTheCycle) {
    Reference('N', 51, 30, 0, 'W', 1, 0, 0, 1.0e6);
    Fix({'N', 51, 30, 1000, 'W', 1, 0, 0});
    Run(3);
    st.config.offPositionOverride = 1;
    st.config.offPosition = 0;
    Run(20);
    EXPECT_EQ(st.config.offPosition, 1);
    EXPECT_EQ(slot.msgArg, 3);
    EXPECT_TRUE(f.host.panelCalls.empty());

    st.epfdFixQuality = 0; // the override does not need a fix
    st.config.offPosition = 0;
    Run(1);
    EXPECT_EQ(st.config.offPosition, 1);
}

TEST_F(OffPositionTest, AnUnknownHemisphereTakesThePreviousSign) {
    constexpr double oneDegree = 0.017453292519943295;
    EXPECT_EQ(AngleToRadians(st, '?', 1, 0, 0), 0.0) << "no sign before the first conversion";
    EXPECT_DOUBLE_EQ(AngleToRadians(st, 'S', 1, 0, 0), -oneDegree);
    EXPECT_DOUBLE_EQ(AngleToRadians(st, 'n', 1, 0, 0), -oneDegree);
    EXPECT_DOUBLE_EQ(AngleToRadians(st, 'E', 1, 0, 0), oneDegree);
    EXPECT_DOUBLE_EQ(AngleToRadians(st, '\0', 1, 0, 0), oneDegree);
    EXPECT_DOUBLE_EQ(AngleToRadians(st, 'W', 0, 30, 1800), -oneDegree);
}

TEST_F(OffPositionTest, UnknownFixHemisphereInheritsFromTheReferenceLongitude) {
    // The fix latitude is converted right after the reference longitude, so a
    // bad letter there takes the longitude's sign.
    Reference('N', 0, 0, 0, 'W', 0, 0, 0, 0.0);
    Fix({'x', 0, 1, 0, 'W', 0, 0, 0});
    Run(9);
    EXPECT_EQ(Shown(), "1842.885");
    EXPECT_LT(st.offPosition.fixLatRad, 0.0);
}

TEST_F(OffPositionTest, AStepPastTheCycleStartsAFreshOne) {
    Reference('N', 51, 30, 0, 'W', 1, 0, 0, 1.0e6);
    Fix({'N', 51, 30, 1000, 'W', 1, 0, 0});
    slot.msgArg = 200;
    Run(1);
    EXPECT_EQ(slot.msgArg, 0);
    Run(9);
    EXPECT_EQ(Shown(), "185.431");
}

} // namespace
} // namespace skerry::test
