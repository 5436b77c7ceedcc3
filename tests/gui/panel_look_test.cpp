// SPDX-License-Identifier: MIT
// What the operator sees of the window itself: a fixed frame centred on the
// screen, labels in line with their check boxes, lamps that are plainly on or
// off, message boxes over the panel and a status line that tells the truth
// about the port.
#define QT_NO_KEYWORDS

#include "host/panel/panel_ids.h"
#include "host/qt/gui_front_end.h"
#include "host/qt/message_box_notifier.h"
#include "host/qt/panel_widgets.h"
#include "host/shell/simulator.h"
#include "tests/gui/gui_rig.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

namespace skerry::test {
namespace {

struct PanelLookTest : ::testing::Test {
    std::unique_ptr<GuiRig> rig = std::make_unique<GuiRig>();
    PanelWindow& window = rig->window;
};

TEST_F(PanelLookTest, FrameIsFixedInSizeWithMinimiseButNoMaximise) {
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());

    window.show();
    const QSize shown = window.size();
    window.resize(shown + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_EQ(window.size(), shown);

    // A long status text is cut, not a reason to widen the window.
    window.SetStatusText(QString(500, QLatin1Char('x')));
    QApplication::processEvents();
    EXPECT_EQ(window.size(), shown);
}

TEST_F(PanelLookTest, WindowOpensInTheMiddleOfTheScreen) {
    window.show();
    QApplication::processEvents();
    const QPoint middle = window.screen()->availableGeometry().center();
    const QPoint centre = window.frameGeometry().center();
    EXPECT_LE((centre - middle).manhattanLength(), 2)
        << centre.x() << "," << centre.y() << " against " << middle.x() << "," << middle.y();
}

// The rows of an image area that hold text (dark pixels), as first and last row.
std::pair<int, int> InkRows(const QImage& image, const QRect& area) {
    int first = -1;
    int last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 96) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(PanelLookTest, StatusLabelsShareTheLineOfTheirCheckBoxCaptions) {
    window.show();
    QApplication::processEvents();
    QWidget* panel = window.centralWidget();
    const QImage image = panel->grab().toImage();
    const double dpr = image.devicePixelRatio();
    const auto scaled = [dpr](const QRect& r) {
        return QRect(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr),
                     qRound(r.height() * dpr));
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int y = 75 + 15 * i;
        auto* label = panel->findChild<QLabel*>(QStringLiteral("label_66_%1").arg(y));
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(label->text(), QStringLiteral("Status"));
        auto* box = rig->Widget<QCheckBox>(ID_STATUS_1 + i);
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect caption =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const auto [labelTop, labelBottom] = InkRows(image, scaled(label->geometry()));
        const auto [boxTop, boxBottom] =
            InkRows(image, scaled(caption.translated(box->geometry().topLeft())));
        ASSERT_GE(labelTop, 0);
        ASSERT_GE(boxTop, 0);
        // "Status" and "0V/+5V" have the same cap height: their ink starts on one row.
        EXPECT_LE(std::abs(labelTop - boxTop), 1) << labelTop << " against " << boxTop;
        EXPECT_LE(std::abs(labelBottom - boxBottom), 2) << labelBottom << " against " << boxBottom;
    }
}

// The mean colour of what a widget draws.
QColor MeanColour(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    }
    const double n = static_cast<double>(image.width()) * image.height();
    return QColor(qRound(r / n), qRound(g / n), qRound(b / n));
}

TEST_F(PanelLookTest, PowerLampsArePressedAndLitWhenOn) {
    window.show();
    for (const int id : {ID_EPFD_POWER, ID_BEACON_POWER}) {
        SCOPED_TRACE(id);
        auto* lamp = rig->Widget<IndicatorLamp>(id);
        ASSERT_NE(lamp, nullptr);
        rig->panel.SetChecked(id, false);
        window.Refresh();
        const QColor off = MeanColour(lamp);
        rig->panel.SetChecked(id, true);
        window.Refresh();
        ASSERT_TRUE(lamp->isChecked());
        const QColor on = MeanColour(lamp);
        // Off is the window's grey; on is plainly green, far from it.
        const int distance = std::abs(on.red() - off.red()) + std::abs(on.green() - off.green()) +
                             std::abs(on.blue() - off.blue());
        EXPECT_GT(distance, 150) << on.name().toStdString() << " against "
                                 << off.name().toStdString();
        EXPECT_GT(on.green(), on.red() + 40);
        // Off again gives the window's own look back.
        rig->panel.SetChecked(id, false);
        window.Refresh();
        EXPECT_EQ(MeanColour(lamp), off);
    }
}

TEST_F(PanelLookTest, MessageBoxStandsOverThePanel) {
    window.show();
    QApplication::processEvents();
    MessageBoxNotifier notifier;
    notifier.SetOwner(&window);
    std::optional<QRect> boxAt;
    // Looks for the box from inside its own event loop, and closes it.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                boxAt = box->frameGeometry();
                box->accept();
            }
        }
    });
    probe.start(10);
    notifier.Notify("Unable to initialize tcp:127.0.0.1:1", "Is this port busy?");
    QElapsedTimer guard;
    guard.start();
    while (notifier.Shown() == 0 && guard.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    probe.stop();
    ASSERT_TRUE(boxAt.has_value());
    EXPECT_EQ(notifier.Shown(), 1);
    EXPECT_TRUE(window.frameGeometry().contains(boxAt->center()));
    EXPECT_LE((boxAt->center() - window.frameGeometry().center()).manhattanLength(), 4);
}

TEST(PanelStatusLineTest, PortThatDidNotOpenIsNamedWithItsReasonNotAsAPlace) {
    TestApp();
    QTcpServer holder; // makes the port busy
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const std::string where = "tcp:127.0.0.1:" + std::to_string(holder.serverPort());
    QTemporaryDir dir;
    SimulatorOptions options;
    options.port = PortSpec{PortSpec::Kind::Tcp, "", "127.0.0.1", holder.serverPort()};
    options.eepromPath = dir.filePath(QStringLiteral("AT24C16.DAT")).toStdString();
    options.pace = Pace::Max();
    CollectingNotifier notifier;
    Simulator sim(options, notifier);
    sim.Start();
    const std::string status = StatusLineText(sim).toStdString();
    sim.Stop();
    EXPECT_EQ(status.rfind("Presentation port: " + where + " not opened (" +
                               std::strerror(EADDRINUSE) + ")    Pace: max",
                           0),
              0U)
        << status;
    ASSERT_EQ(notifier.messages.size(), 1U);
    EXPECT_EQ(notifier.messages.front(), "Is this port busy?: Unable to initialize " + where);
}

} // namespace
} // namespace skerry::test
