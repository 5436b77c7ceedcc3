// SPDX-License-Identifier: MIT
#include "host/burst/viewer_model.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace skerry {
namespace {

PlotTrace Area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    PlotTrace t;
    PlotSetLeft(t, left);
    PlotSetTop(t, top);
    PlotSetRight(t, right);
    PlotSetBottom(t, bottom);
    return t;
}

TEST(PlotDrawTest, FiveSamplesSpanTheAreaFromBottomLeftToTopRight) {
    const std::array<double, 5> data{0, 50, 100, 150, 200};
    PlotTrace t = Area(10, 10, 110, 110);
    PlotSetMax(t, 200);
    PlotSetData(t, 5, data.data());

    const std::vector<PlotPoint> expected{{10, 110}, {35, 85}, {60, 60}, {85, 35}, {110, 10}};
    EXPECT_EQ(PlotDraw(t), expected);
    EXPECT_DOUBLE_EQ(t.xStep, 25.0);
    EXPECT_DOUBLE_EQ(t.yScale, 0.5);
}

TEST(PlotDrawTest, XRoundsHalfUpAndYTruncates) {
    // width 10 over 3 steps: 3.33 per step, so x offsets 0, 3 (3.83), 7 (7.17), 10.
    // height 10, max 3: 3.33 per unit, so y offsets 0, 3, 6, 10.
    const std::array<double, 4> data{0, 1, 2, 3};
    PlotTrace t = Area(0, 0, 10, 10);
    PlotSetMax(t, 3);
    PlotSetData(t, 4, data.data());
    const std::vector<PlotPoint> expected{{0, 10}, {3, 7}, {7, 4}, {10, 0}};
    EXPECT_EQ(PlotDraw(t), expected);
}

TEST(PlotDrawTest, DegenerateTracesDrawWithoutDividingByZero) {
    const std::array<double, 3> zeros{0, 0, 0};
    const std::array<double, 1> one{7};

    PlotTrace flat = Area(10, 10, 110, 60);
    PlotSetMax(flat, 0);
    PlotSetData(flat, 3, zeros.data());
    const std::vector<PlotPoint> bottomEdge{{10, 60}, {60, 60}, {110, 60}};
    EXPECT_EQ(PlotDraw(flat), bottomEdge);

    PlotTrace single = Area(10, 10, 110, 60);
    PlotSetMax(single, 7);
    PlotSetData(single, 1, one.data());
    const std::vector<PlotPoint> leftTop{{10, 10}};
    EXPECT_EQ(PlotDraw(single), leftTop);
}

TEST(PlotDrawTest, EmptyTraceDrawsNothingAndKeepsItsScale) {
    const std::array<double, 2> data{0, 4};
    PlotTrace t = Area(0, 0, 40, 20);
    PlotSetMax(t, 4);
    PlotSetData(t, 2, data.data());
    ASSERT_EQ(PlotDraw(t).size(), 2u);

    PlotSetData(t, 0, data.data());
    EXPECT_TRUE(PlotDraw(t).empty());
    EXPECT_DOUBLE_EQ(t.xStep, 40.0);
    EXPECT_DOUBLE_EQ(t.yScale, 5.0);

    PlotSetData(t, -3, data.data());
    EXPECT_TRUE(PlotDraw(t).empty());
}

TEST(ViewerBuildTracesTest, LaysOutTwoAreasAndScalesEachToItsOwnMaximum) {
    // A small burst: the modulator swings about its centre, the power ramps up and down.
    const std::array<uint8_t, 5> samples{127, 200, 128, 60, 127};
    const std::array<uint8_t, 5> power{0, 79, 158, 79, 0};
    ViewerTraces traces;
    ViewerBuildTraces(traces, samples.data(), power.data(), 5, 0, 0, 851, 369);

    const PlotTrace& up = traces.upper;
    EXPECT_EQ(up.left, 10);
    EXPECT_EQ(up.top, 10);
    EXPECT_EQ(up.right, 841);
    EXPECT_EQ(up.bottom, 184 - 10); // (0 + 369) / 2 = 184
    EXPECT_EQ(up.count, 5);
    EXPECT_DOUBLE_EQ(up.max, 200);

    const PlotTrace& low = traces.lower;
    EXPECT_EQ(low.top, 194);
    EXPECT_EQ(low.bottom, 359);
    EXPECT_DOUBLE_EQ(low.max, 158);

    PlotTrace lower = low;
    const std::vector<PlotPoint> points = PlotDraw(lower);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points.front(), (PlotPoint{10, 359}));
    EXPECT_EQ(points[2], (PlotPoint{426, 194})); // the flat top reaches the top edge
    EXPECT_EQ(points.back(), (PlotPoint{841, 359}));
}

TEST(ViewerBuildTracesTest, AllZeroPowerLevelsStayOnTheBottomEdge) {
    // A test pattern played before any frame leaves the power levels all 0.
    const std::array<uint8_t, 4> samples{0, 255, 0, 255};
    const std::array<uint8_t, 4> power{};
    ViewerTraces traces;
    ViewerBuildTraces(traces, samples.data(), power.data(), 4, 0, 0, 200, 100);
    PlotTrace lower = traces.lower;
    for (const PlotPoint& p : PlotDraw(lower)) {
        EXPECT_EQ(p.y, lower.bottom);
    }
}

} // namespace
} // namespace skerry
