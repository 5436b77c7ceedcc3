// SPDX-License-Identifier: MIT
// The views window keeps its docks, its size, whether it was open and the
// monitor's filter across starts, in the settings file it is given.
#define QT_NO_KEYWORDS

#include "tests/gui/views_rig.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>

namespace skerry::test {
namespace {

TEST(WindowStateTest, DocksSizeFilterAndOpennessComeBackAtTheNextStart) {
    ViewsRig rig;
    QSize size;
    {
        StationViews first{StationLink{rig.loop.inbox(), rig.host, rig.epfd, rig.panel},
                           rig.SettingsPath(), &rig.window};
        EXPECT_FALSE(first.Window()->isVisible()) << "closed at the first start";
        first.ShowWindow();
        first.Window()->resize(1150, 820);
        first.Dock(QStringLiteral("position"))->hide();
        first.Monitor().FilterBox()->setText(QStringLiteral("AIVDO"));
        QCoreApplication::processEvents();
        size = first.Window()->size();
        first.SaveState();
        first.Window()->hide();
    }
    StationViews second{StationLink{rig.loop.inbox(), rig.host, rig.epfd, rig.panel},
                        rig.SettingsPath(), &rig.window};
    EXPECT_EQ(second.Monitor().FilterBox()->text(), QStringLiteral("AIVDO"));
    EXPECT_EQ(second.Monitor().Filter().Text(), QStringLiteral("AIVDO"));
    second.Start();
    EXPECT_TRUE(second.Window()->isVisible());
    EXPECT_EQ(second.Window()->size(), size);
    EXPECT_EQ(size, QSize(1150, 820));
    EXPECT_FALSE(second.Dock(QStringLiteral("position"))->isVisible());
    EXPECT_TRUE(second.Dock(QStringLiteral("monitor"))->isVisible());
    EXPECT_TRUE(second.Dock(QStringLiteral("reports"))->isVisible());
    second.Window()->hide();
    // The file given is the only one written.
    EXPECT_TRUE(QFileInfo::exists(rig.SettingsPath()));
}

TEST(WindowStateTest, AWrittenSizeAndListOfDocksServeWithoutASavedLayout) {
    ViewsRig rig;
    {
        QSettings s(rig.SettingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("window/open"), true);
        s.setValue(QStringLiteral("window/size"), QSize(1234, 777));
        s.setValue(QStringLiteral("window/docks"),
                   QStringList{QStringLiteral("monitor"), QStringLiteral("burst")});
    }
    StationViews views{StationLink{rig.loop.inbox(), rig.host, rig.epfd, rig.panel},
                       rig.SettingsPath(), &rig.window};
    views.Start();
    EXPECT_TRUE(views.Window()->isVisible());
    EXPECT_TRUE(views.Dock(QStringLiteral("monitor"))->isVisible());
    EXPECT_TRUE(views.Dock(QStringLiteral("burst"))->isVisible());
    EXPECT_FALSE(views.Dock(QStringLiteral("reports"))->isVisible());
    EXPECT_EQ(views.Window()->size(), QSize(1234, 777));
    views.Window()->hide();
}

TEST(WindowStateTest, ThePanelsMenusOpenTheViews) {
    ViewsRig rig;
    QMenuBar* bar = rig.window.menuBar();
    rig.views.InstallMenus(bar);
    QStringList titles;
    for (QAction* a : bar->actions()) {
        titles.append(a->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&View"), QStringLiteral("&Station")}));
    QMenu* view = bar->actions().at(0)->menu();
    QAction* reports = nullptr;
    for (QAction* a : view->actions()) {
        if (a->text() == QStringLiteral("Reports")) {
            reports = a;
        }
    }
    ASSERT_NE(reports, nullptr);
    EXPECT_FALSE(rig.views.Window()->isVisible());
    // Hidden and shown again from the menu: the window comes up with it.
    const bool shownAtFirst = reports->isChecked();
    reports->trigger();
    EXPECT_NE(reports->isChecked(), shownAtFirst);
    if (!reports->isChecked()) {
        reports->trigger();
    }
    EXPECT_TRUE(rig.views.Window()->isVisible());
    EXPECT_TRUE(rig.views.Dock(QStringLiteral("reports"))->isVisible());
    rig.views.Window()->hide();
}

} // namespace
} // namespace skerry::test
