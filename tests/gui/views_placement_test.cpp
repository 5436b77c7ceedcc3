// SPDX-License-Identifier: MIT
// The views window opens beside the panel, not over it: where on a screen
// each goes, and the real windows on the screen the test is given (ctest runs
// it once more on a 1600 x 1000 screen with window frames).
#define QT_NO_KEYWORDS

#include "tests/gui/views_rig.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <ostream>

inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.width() << "x" << r.height() << " at " << r.x() << "," << r.y();
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << p.x() << "," << p.y();
}

namespace skerry::test {
namespace {

constexpr int GAP = 8; // between the two frames

// Frames as x + width edges: QRect's right() is one short of that.
int RightEdge(const QRect& r) {
    return r.x() + r.width();
}

TEST(ViewsPlacementTest, TheViewsTakeTheRoomBesideThePanelAndThePanelMovesOnlyIfItMust) {
    const QSize panel(790, 560);
    const QSize wanted(1400, 900);
    const QSize least(500, 400);
    const struct {
        const char* what;
        QRect screen;
        QPoint panelAt;
        QPoint panelTo; // where the panel ends up
        QRect views;
    } cases[] = {
        // The panel centred on 1600 x 1000: no room either side, so it moves
        // to the left edge and the views take the rest of the width.
        {"1600x1000, centred", {0, 0, 1600, 1000}, {405, 220}, {0, 220}, {798, 100, 802, 900}},
        {"1920x1080, centred", {0, 0, 1920, 1080}, {565, 260}, {0, 260}, {798, 180, 1122, 900}},
        // Room enough on the right: nothing moves.
        {"3840x2160, centred",
         {0, 0, 3840, 2160},
         {1525, 800},
         {1525, 800},
         {2323, 800, 1400, 900}},
        // More room on the left than on the right: the views go left.
        {"3840x2160, panel on the right",
         {0, 0, 3840, 2160},
         {2900, 0},
         {2900, 0},
         {1492, 0, 1400, 900}},
        {"1600x1000, panel on the right",
         {0, 0, 1600, 1000},
         {810, 30},
         {810, 30},
         {0, 30, 802, 900}},
        // A second screen right of the first, and a panel low on it.
        {"second screen", {1920, 0, 1600, 1000}, {2325, 400}, {1920, 400}, {2718, 100, 802, 900}},
        // Too small for both: the views get their least and overlap the
        // panel as little as they can, inside the screen.
        {"1024x768", {0, 0, 1024, 768}, {117, 104}, {0, 104}, {524, 0, 500, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BesidePanel placed =
            PlaceViewsBeside(c.screen, QRect(c.panelAt, panel), wanted, least);
        EXPECT_EQ(placed.panel, c.panelTo);
        EXPECT_EQ(placed.views, c.views);
        EXPECT_TRUE(c.screen.contains(placed.views)) << "inside the screen";
        EXPECT_TRUE(c.screen.contains(QRect(placed.panel, panel)));
        const QRect panelThere(placed.panel, panel);
        if (c.screen.width() >= panel.width() + GAP + least.width()) {
            EXPECT_FALSE(panelThere.intersects(placed.views)) << "beside, not over";
            EXPECT_TRUE(placed.views.x() == RightEdge(panelThere) + GAP ||
                        RightEdge(placed.views) + GAP == panelThere.x())
                << "at the gap's distance";
        }
    }
}

// The windows themselves, on the screen the run has: the views beside the
// panel, not over it, both on the screen and the views no smaller than they
// need. A screen without room for both (the plain offscreen one is 800 x 800)
// has nothing to show.
TEST(ViewsPlacementTest, OnTheScreenTheViewsOpenBesideThePanel) {
    ViewsRig rig;
    rig.window.show();
    QCoreApplication::processEvents();
    const QRect screen = rig.window.screen()->availableGeometry();
    // A screen set up for the test is named "screen-WxH": it must be that.
    const QString name = rig.window.screen()->name();
    const bool asked = name.startsWith(QStringLiteral("screen-"));
    if (asked) {
        ASSERT_EQ(QStringLiteral("screen-%1x%2").arg(screen.width()).arg(screen.height()), name);
    }
    const QRect panelBefore = rig.window.frameGeometry();
    const QSize least = rig.views.Window()->minimumSizeHint();
    if (!asked && !(screen.contains(panelBefore) &&
                    screen.width() >= panelBefore.width() + GAP + least.width())) {
        GTEST_SKIP() << "a screen of " << screen.width() << "x" << screen.height()
                     << " has no room for both";
    }
    rig.views.ShowWindow();
    QCoreApplication::processEvents();
    const QRect panel = rig.window.frameGeometry();
    const QRect views = rig.views.Window()->frameGeometry();
    EXPECT_EQ(panel.size(), panelBefore.size());
    EXPECT_TRUE(screen.contains(panel)) << testing::PrintToString(panel);
    EXPECT_TRUE(screen.contains(views)) << testing::PrintToString(views);
    EXPECT_GE(rig.views.Window()->width(), least.width());
    EXPECT_GE(rig.views.Window()->height(), least.height());
    EXPECT_FALSE(panel.intersects(views))
        << "panel " << testing::PrintToString(panel) << ", views " << testing::PrintToString(views)
        << ", the views' least " << least.width() << "x" << least.height();
    EXPECT_EQ(views.x(), RightEdge(panel) + GAP) << "on the right, at the gap";
    EXPECT_EQ(views.y(), std::min(panel.y(), screen.y() + screen.height() - views.height()))
        << "level with the panel where the screen allows";
    rig.views.Window()->hide();
    rig.window.hide();
}

} // namespace
} // namespace skerry::test
