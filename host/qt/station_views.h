// SPDX-License-Identifier: MIT
// The operator's views beside the faithful panel: one window of docks (the
// port monitor, the reports, the position and the last burst), the View and
// Station menus for the panel's menu bar, and the window state kept across
// starts in a settings file.
#pragma once

#include "host/qt/burst_view.h"

#include <QMainWindow>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QDockWidget;
class QMenu;
class QMenuBar;

namespace skerry {

class HostInbox;
class PanelModel;
class PortMonitor;
class PositionView;
class ReportsView;
class SentenceSender;
class SimulatedEpfd;
class StationCommands;
class StationSnapshot;
class TrafficFeed;
class TrafficHost;

// What the views reach of the running simulator.
struct StationLink {
    HostInbox& inbox;
    TrafficHost& traffic; // its log enabled before the station runs
    SimulatedEpfd& epfd;
    PanelModel& panel;
};

// Where the window keeps its state unless told otherwise: the user's
// configuration folder (QSettings' own place for this program).
QString DefaultViewsSettingsPath();

// The views window beside the panel on a screen (all frames, the window
// manager's decoration included): the views take the room beside the panel,
// on the side with more of it, up to the size they want and no less than the
// least they need. Where neither side has that room the panel moves over, as
// little as it must; a screen too small for both gets them overlapping as
// little as it can. The views' top is the panel's where the screen allows.
struct BesidePanel {
    QPoint panel; // the panel frame's new top left
    QRect views;  // the views window's frame
};
BesidePanel PlaceViewsBeside(const QRect& screen, const QRect& panel, const QSize& wanted,
                             const QSize& least);

class StationViews : public QObject {
    Q_OBJECT
public:
    // The settings file is read here and written by SaveState().
    StationViews(StationLink link, QString settingsPath, QWidget* panel);
    ~StationViews() override;

    // Processor thread's bursts come here; register it before the station runs.
    LastBurstListener& Bursts() { return bursts_; }

    // The View and Station menus, on the given menu bar (the panel's).
    void InstallMenus(QMenuBar* bar);
    // Timers start, and the window opens if it was open when last saved.
    void Start();
    void SaveState() const;

    QMainWindow* Window() const { return window_.get(); }
    void ShowWindow();
    QDockWidget* Dock(const QString& name) const;

    TrafficFeed& Feed() { return *feed_; }
    SentenceSender& Sender() { return *sender_; }
    StationCommands& Commands() { return *commands_; }
    StationSnapshot& Snapshot() { return *snapshot_; }
    PortMonitor& Monitor() { return *monitor_; }
    ReportsView& Reports() { return *reports_; }
    PositionView& Position() { return *position_; }
    BurstView& Burst() { return *burst_; }

private:
    QDockWidget* AddDock(const QString& name, const QString& title, QWidget* content);
    void LayOutDocks();
    void ShareDockSpace();
    void RestoreState();
    // Whether the settings file may be opened at all (QSettings would wait
    // on a FIFO for ever); a refusal is told once.
    bool SettingsUsable() const;
    QMenu* BuildViewMenu(QWidget* parent);
    void PlaceBesidePanel();

    StationLink link_;
    QString settingsPath_;
    mutable bool settingsRefusalTold_ = false;
    QPointer<QWidget> panel_;
    LastBurstListener bursts_;
    std::unique_ptr<QMainWindow> window_;
    TrafficFeed* feed_ = nullptr;
    SentenceSender* sender_ = nullptr;
    StationCommands* commands_ = nullptr;
    StationSnapshot* snapshot_ = nullptr;
    PortMonitor* monitor_ = nullptr;
    ReportsView* reports_ = nullptr;
    PositionView* position_ = nullptr;
    BurstView* burst_ = nullptr;
    QList<QDockWidget*> docks_;
    bool openAtStart_ = false;
    bool placed_ = false;    // a saved geometry, or placed beside the panel once
    bool sizeGiven_ = false; // the settings file gave a size: it is kept as given
    bool laidOut_ = false;   // a saved layout, or the docks' space shared once
};

} // namespace skerry
