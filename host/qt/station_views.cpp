// SPDX-License-Identifier: MIT
#include "host/qt/station_views.h"

#include "host/qt/app_icon.h"
#include "host/qt/port_monitor.h"
#include "host/qt/position_view.h"
#include "host/qt/reports_view.h"
#include "host/qt/sentence_sender.h"
#include "host/qt/station_commands.h"
#include "host/qt/station_snapshot.h"
#include "host/qt/traffic_feed.h"

#include "files/file_rule.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

namespace skerry {

namespace {

constexpr int STATUS_SHOWN_MS = 8000;
const QSize DEFAULT_SIZE(1400, 900);
constexpr int BESIDE_GAP = 8; // between the panel's frame and the views'

const char* const KEY_GEOMETRY = "window/geometry";
const char* const KEY_STATE = "window/state";
const char* const KEY_SIZE = "window/size"; // a person can write this one
const char* const KEY_OPEN = "window/open";
const char* const KEY_DOCKS = "window/docks";
const char* const KEY_FILTER = "monitor/filter";

} // namespace

QString DefaultViewsSettingsPath() {
    // Where QSettings keeps the user's file of this program's "views" (an
    // INI file in the configuration folder), found without a QSettings: one
    // would open the file at once, before the file rule has looked at it.
    const QString program = QCoreApplication::applicationName().isEmpty()
                                ? QStringLiteral("skerrylamp-sim")
                                : QCoreApplication::applicationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + program + QStringLiteral("/views.ini");
}

StationViews::StationViews(StationLink link, QString settingsPath, QWidget* panel)
    : link_(link), settingsPath_(std::move(settingsPath)), panel_(panel) {
    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName(QStringLiteral("stationViews"));
    window_->setWindowTitle(QStringLiteral("Skerrylamp-S views"));
    window_->setWindowIcon(LighthouseIcon());
    window_->setDockNestingEnabled(true);
    window_->resize(DEFAULT_SIZE);

    feed_ = new TrafficFeed(link_.traffic, link_.inbox, this);
    sender_ = new SentenceSender(link_.inbox, *feed_, this);
    feed_->SetAnnotator([this](std::vector<MonitorLine>& lines) { sender_->ClaimOwnLines(lines); });
    snapshot_ = new StationSnapshot(link_.inbox, this);
    commands_ = new StationCommands(*sender_, *feed_, window_.get(), this);

    monitor_ = new PortMonitor(*feed_, *sender_);
    reports_ = new ReportsView(*feed_);
    reports_->Model().SetConfigSource([this] { return snapshot_->Config(); });
    position_ = new PositionView(link_.epfd, link_.panel, *snapshot_);
    burst_ = new BurstView(bursts_);

    AddDock(QStringLiteral("monitor"), QStringLiteral("Port monitor"), monitor_);
    AddDock(QStringLiteral("reports"), QStringLiteral("Reports"), reports_);
    AddDock(QStringLiteral("position"), QStringLiteral("Position"), position_);
    AddDock(QStringLiteral("burst"), QStringLiteral("Last burst"), burst_);
    LayOutDocks();

    InstallMenus(window_->menuBar());
    QStatusBar* status = window_->statusBar();
    connect(commands_, &StationCommands::status, status,
            [status](const QString& text) { status->showMessage(text, STATUS_SHOWN_MS); });
    connect(sender_, &SentenceSender::batchProgress, status,
            [status](const QString& batch, int done, int total) {
                status->showMessage(
                    QStringLiteral("%1: %2 of %3 sentences taken").arg(batch).arg(done).arg(total),
                    STATUS_SHOWN_MS);
            });
    connect(sender_, &SentenceSender::batchFinished, status,
            [status](const QString& batch, int taken, int lost) {
                status->showMessage(
                    lost == 0 ? QStringLiteral("%1: all %2 sentences taken by the station")
                                    .arg(batch)
                                    .arg(taken)
                              : QStringLiteral("%1: %2 sentences taken, %3 not taken")
                                    .arg(batch)
                                    .arg(taken)
                                    .arg(lost));
            });
    RestoreState();
}

StationViews::~StationViews() = default;

QDockWidget* StationViews::AddDock(const QString& name, const QString& title, QWidget* content) {
    auto* dock = new QDockWidget(title, window_.get());
    dock->setObjectName(name); // saveState() names the docks by it
    dock->setWidget(content);
    // Opening a view from the panel's menu brings its window up too.
    connect(dock->toggleViewAction(), &QAction::triggered, this, [this](bool shown) {
        if (shown) {
            ShowWindow();
        }
    });
    docks_.append(dock);
    return dock;
}

QDockWidget* StationViews::Dock(const QString& name) const {
    for (QDockWidget* d : docks_) {
        if (d->objectName() == name) {
            return d;
        }
    }
    return nullptr;
}

void StationViews::LayOutDocks() {
    // The two views of lines get the width: reports above the monitor on the
    // left, the last burst above the position on the right.
    QDockWidget* reports = Dock(QStringLiteral("reports"));
    QDockWidget* monitor = Dock(QStringLiteral("monitor"));
    QDockWidget* burst = Dock(QStringLiteral("burst"));
    QDockWidget* position = Dock(QStringLiteral("position"));
    window_->addDockWidget(Qt::LeftDockWidgetArea, reports);
    window_->splitDockWidget(reports, monitor, Qt::Vertical);
    window_->addDockWidget(Qt::RightDockWidgetArea, burst);
    window_->splitDockWidget(burst, position, Qt::Vertical);
}

// The share of each dock, once the window is laid out: before its first
// showing the docks have no size to share.
void StationViews::ShareDockSpace() {
    QDockWidget* reports = Dock(QStringLiteral("reports"));
    QDockWidget* monitor = Dock(QStringLiteral("monitor"));
    QDockWidget* burst = Dock(QStringLiteral("burst"));
    QDockWidget* position = Dock(QStringLiteral("position"));
    const QSize size = window_->size();
    window_->resizeDocks({reports, burst}, {size.width() * 2 / 3, size.width() / 3},
                         Qt::Horizontal);
    window_->resizeDocks({reports, monitor}, {size.height() / 2, size.height() / 2}, Qt::Vertical);
    window_->resizeDocks({burst, position}, {size.height() / 2, size.height() / 2}, Qt::Vertical);
}

QMenu* StationViews::BuildViewMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("&View"), parent);
    QAction* open = menu->addAction(QStringLiteral("Station &views window"));
    open->setObjectName(QStringLiteral("viewOpenWindow"));
    connect(open, &QAction::triggered, this, &StationViews::ShowWindow);
    menu->addSeparator();
    for (QDockWidget* dock : docks_) {
        menu->addAction(dock->toggleViewAction());
    }
    return menu;
}

void StationViews::InstallMenus(QMenuBar* bar) {
    bar->addMenu(BuildViewMenu(bar));
    bar->addMenu(commands_->BuildMenu(bar));
}

void StationViews::ShowWindow() {
    if (!placed_) {
        PlaceBesidePanel();
    }
    window_->show();
    window_->raise();
    if (!laidOut_) {
        laidOut_ = true;
        QTimer::singleShot(0, this, &StationViews::ShareDockSpace);
    }
}

void StationViews::PlaceBesidePanel() {
    placed_ = true;
    if (panel_ == nullptr || panel_->screen() == nullptr) {
        return;
    }
    // The views' frame is not known before they are first shown; the same
    // window manager gives them the panel's decoration.
    const QRect panel = panel_->frameGeometry();
    const QRect inner = panel_->geometry();
    const QSize decoration(panel.width() - inner.width(), panel.height() - inner.height());
    const QSize frame = window_->size() + decoration;
    // A size the settings file gives is kept; the default one fits the room.
    const QSize least =
        sizeGiven_ ? frame
                   : window_->minimumSizeHint().expandedTo(window_->minimumSize()) + decoration;
    const BesidePanel placed =
        PlaceViewsBeside(panel_->screen()->availableGeometry(), panel, frame, least);
    if (placed.panel != panel.topLeft()) {
        panel_->move(placed.panel);
    }
    window_->resize(placed.views.size() - decoration);
    window_->move(placed.views.topLeft());
}

BesidePanel PlaceViewsBeside(const QRect& screen, const QRect& panel, const QSize& wanted,
                             const QSize& least) {
    // Edges as x + width (QRect's right() is one short of it).
    const int screenLeft = screen.x();
    const int screenRight = screen.x() + screen.width();
    const int beside = screen.width() - panel.width() - BESIDE_GAP;
    const QSize size(std::max(std::min(wanted.width(), beside), least.width()),
                     std::max(std::min(wanted.height(), screen.height()), least.height()));
    const int roomRight = screenRight - (panel.x() + panel.width()) - BESIDE_GAP;
    const int roomLeft = panel.x() - screenLeft - BESIDE_GAP;
    const bool right = roomRight >= roomLeft;
    BesidePanel out{panel.topLeft(), {}};
    int viewsLeft = 0;
    if (size.width() <= std::max(roomRight, roomLeft)) {
        viewsLeft =
            right ? panel.x() + panel.width() + BESIDE_GAP : panel.x() - BESIDE_GAP - size.width();
    } else if (right) {
        // The panel moves left until the views fit on its right, or until it
        // meets the screen's edge; the views end at the screen's edge.
        out.panel.setX(
            std::max(screenLeft, screenRight - size.width() - BESIDE_GAP - panel.width()));
        viewsLeft = std::max(screenLeft, screenRight - size.width());
    } else {
        out.panel.setX(
            std::min(screenRight - panel.width(), screenLeft + size.width() + BESIDE_GAP));
        viewsLeft = screenLeft;
    }
    const int screenBottom = screen.y() + screen.height();
    const int viewsTop = std::max(screen.y(), std::min(panel.y(), screenBottom - size.height()));
    out.views = QRect(QPoint(viewsLeft, viewsTop), size);
    return out;
}

void StationViews::Start() {
    feed_->Start();
    snapshot_->Start();
    position_->Start();
    burst_->Start();
    if (openAtStart_) {
        ShowWindow();
    }
}

bool StationViews::SettingsUsable() const {
    // QSettings reads the file with a blocking open and replaces it through a
    // new file and a rename, so it is held to the rule of a file that is
    // replaced, and to the bound on what is read.
    const FileLook look = LookAtFile(settingsPath_.toStdString(), FileUse::Replace);
    if (look.outcome != FileLook::Outcome::Refused) {
        return true;
    }
    if (!settingsRefusalTold_) {
        settingsRefusalTold_ = true;
        std::fprintf(stderr,
                     "skerrylamp-sim: views settings %s: not used, the views keep their "
                     "defaults and are not saved: %s\n",
                     settingsPath_.toLocal8Bit().constData(), look.reason.c_str());
    }
    return false;
}

void StationViews::RestoreState() {
    if (!SettingsUsable()) {
        return;
    }
    const QSettings s(settingsPath_, QSettings::IniFormat);
    if (s.contains(QLatin1String(KEY_GEOMETRY))) {
        placed_ = window_->restoreGeometry(s.value(QLatin1String(KEY_GEOMETRY)).toByteArray());
    } else if (s.contains(QLatin1String(KEY_SIZE))) {
        window_->resize(s.value(QLatin1String(KEY_SIZE)).toSize());
        sizeGiven_ = true;
    }
    if (s.contains(QLatin1String(KEY_STATE))) {
        laidOut_ = window_->restoreState(s.value(QLatin1String(KEY_STATE)).toByteArray());
    }
    if (s.contains(QLatin1String(KEY_DOCKS))) {
        const QStringList shown = s.value(QLatin1String(KEY_DOCKS)).toStringList();
        for (QDockWidget* dock : docks_) {
            dock->setVisible(shown.contains(dock->objectName()));
        }
    }
    openAtStart_ = s.value(QLatin1String(KEY_OPEN), false).toBool();
    monitor_->FilterBox()->setText(s.value(QLatin1String(KEY_FILTER)).toString());
}

void StationViews::SaveState() const {
    if (!SettingsUsable()) {
        return;
    }
    QSettings s(settingsPath_, QSettings::IniFormat);
    s.setValue(QLatin1String(KEY_GEOMETRY), window_->saveGeometry());
    s.setValue(QLatin1String(KEY_STATE), window_->saveState());
    s.setValue(QLatin1String(KEY_SIZE), window_->size());
    s.setValue(QLatin1String(KEY_OPEN), window_->isVisible());
    QStringList shown;
    for (QDockWidget* dock : docks_) {
        // A dock counts as shown if it would be, with its window open.
        if (!dock->isHidden()) {
            shown.append(dock->objectName());
        }
    }
    s.setValue(QLatin1String(KEY_DOCKS), shown);
    s.setValue(QLatin1String(KEY_FILTER), monitor_->FilterBox()->text());
    s.sync();
}

} // namespace skerry
