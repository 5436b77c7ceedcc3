// SPDX-License-Identifier: MIT
// The position view follows the receiver's sliders at once, and once the
// station's monitor has had its cycle, its distance and flag are the ones the
// panel shows.
#define QT_NO_KEYWORDS

#include "tests/gui/views_rig.h"

#include <gtest/gtest.h>

#include <QImage>

namespace skerry::test {
namespace {

TEST(PositionViewTest, DistanceAndFlagAreTheStationsOwnForEveryFix) {
    ViewsRig rig;
    rig.Run(20000);
    // The reference is the receiver's starting position, 100 m around it.
    ASSERT_TRUE(rig.SendAndWait("$PKWO,2,5,0,100,25,50,46,752,S,28,14,58,908,E"));
    ASSERT_TRUE(
        rig.RunUntil([&rig] { return rig.panel.Checked(ID_FIX); }, 60 * PASSES_A_SECOND, 20000))
        << "the receiver never gave a fix";
    rig.views.Snapshot().Request(); // the configuration as it is now
    rig.Run(1000);
    PositionView& view = rig.views.Position();

    struct Case {
        int latFraction; // 1/10000 minute of the receiver's latitude
        bool off;
    };
    const Case cases[] = {{7792, false}, {8792, true}, {7892, false}, {6000, true}};
    for (const Case& c : cases) {
        rig.panel.SetSliderPos(ID_LAT_FRACTION, c.latFraction);
        rig.epfd.EpfdSimOnSlider(ID_LAT_FRACTION);
        // The view follows at once, before the station has heard of the move.
        view.Refresh();
        ASSERT_TRUE(view.Result());
        const std::string computed = view.Result()->distanceText;
        EXPECT_EQ(view.Result()->flag, c.off) << c.latFraction;
        // The station's next GGA and a whole off-position cycle.
        rig.Run(5 * PASSES_A_SECOND, 20000);
        rig.views.Snapshot().Request();
        rig.Run(1000);
        view.Refresh();
        EXPECT_EQ(rig.panel.Text(ID_OFF_POSITION_DISTANCE), computed) << c.latFraction;
        EXPECT_EQ(view.Result()->distanceText, rig.panel.Text(ID_OFF_POSITION_DISTANCE));
        EXPECT_EQ(view.Result()->flag, rig.panel.Checked(ID_OFF_POSITION_FLAG)) << c.latFraction;
        EXPECT_TRUE(view.SummaryText().contains(QString::fromStdString(computed)));
    }
    EXPECT_LT(rig.st.slotClock.bootCount, 4500u) << "the cases ran out of the boot's fixes";

    // Drawn: the circle's colour says off position.
    view.resize(400, 400);
    QImage picture(view.size(), QImage::Format_ARGB32);
    view.render(&picture);
    bool red = false;
    for (int y = 0; y < picture.height() && !red; ++y) {
        for (int x = 0; x < picture.width() && !red; ++x) {
            red = picture.pixelColor(x, y) == QColor(0xC0, 0x1C, 0x28);
        }
    }
    EXPECT_TRUE(red);
}

TEST(PositionViewTest, TheStationsExamplesComeOutToTheMillimetre) {
    // Reference 51 30 0 N, 1 0 0 W; fixes 0.1' north and 1' west.
    StationConfig c{};
    c.refLatHemisphere = 'N';
    c.refLatDegrees = 51;
    c.refLatMinutes = 30;
    c.refLonHemisphere = 'W';
    c.refLonDegrees = 1;
    c.offPositionRadius = 200;
    EpfdSimState fix;
    fix.latDegrees = 51;
    fix.latMinutes = 30;
    fix.latFraction = 1000;
    fix.lonDegrees = -1;
    const OffPositionResult north = ComputeOffPosition(c, fix, 0);
    EXPECT_EQ(north.distanceText, "185.431");
    EXPECT_FALSE(north.flag);
    fix.latFraction = 0;
    fix.lonMinutes = 1;
    const OffPositionResult west = ComputeOffPosition(c, fix, 0);
    EXPECT_EQ(west.distanceText, "1157.339");
    EXPECT_TRUE(west.flag);
    c.offPositionOverride = 1; // forced on, the distance still told
    const OffPositionResult forced = ComputeOffPosition(c, fix, 0);
    EXPECT_TRUE(forced.flag && forced.overridden);
    EXPECT_EQ(forced.distanceText, "1157.339");
}

} // namespace
} // namespace skerry::test
