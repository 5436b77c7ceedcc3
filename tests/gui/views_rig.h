// SPDX-License-Identifier: MIT
// A whole simulated station on the real host pieces with the panel and the
// operator's views on top, stepped by the test instead of a processor thread.
// The views keep their state in a scratch settings file, never the user's.
#pragma once

#include "host/panel/panel_ids.h"
#include "host/qt/port_monitor.h"
#include "host/qt/position_view.h"
#include "host/qt/reports_view.h"
#include "host/qt/sentence_sender.h"
#include "host/qt/station_commands.h"
#include "host/qt/station_snapshot.h"
#include "host/qt/station_views.h"
#include "host/qt/traffic_feed.h"
#include "host/station/burst_tap.h"
#include "host/station/pp_traffic.h"
#include "tests/gui/gui_rig.h"

#include <QCoreApplication>

#include <functional>
#include <ostream>

// Readable QStrings in the failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace skerry::test {

struct ViewsRig {
    QApplication& app = TestApp();
    QTemporaryDir dir;
    CollectingNotifier notifier;
    FixedUtcClock utc{UtcTime{2005, 12, 20, 12, 0, 0}};
    StationUnit unit{SteppedSetup(EepromPath()), notifier, utc};
    PanelModel& panel = unit.panel;
    EepromFile& eeprom = unit.eeprom;
    TrafficHost& host = unit.traffic;
    Station& st = unit.st;
    SimulatedEpfd& epfd = unit.epfd;
    ProcessorLoop& loop = unit.loop;
    PanelWindow window{panel, Actions()};
    StationViews views{StationLink{loop.inbox(), host, epfd, panel}, SettingsPath(), &window};

    ViewsRig() {
        unit.OpenImage();
        unit.EnableTrafficLog();
        unit.burstTap.SetListener(&views.Bursts());
        unit.StartStepped();
        window.Refresh();
        views.Snapshot().Request();
    }

    std::string EepromPath() const {
        return dir.filePath(QStringLiteral("AT24C16.DAT")).toStdString();
    }
    QString SettingsPath() const { return dir.filePath(QStringLiteral("views.ini")); }

    PanelActions Actions() {
        PanelActions a;
        a.command = [this](int id) { PanelCommand(loop.inbox(), panel, id); };
        a.slider = [this](int id) { epfd.EpfdSimOnSlider(id); };
        return a;
    }

    // Lets the window's side catch up as its timers would: queued calls, the
    // feed's drain, the next sentence of the sender.
    void Settle() {
        QCoreApplication::processEvents();
        views.Feed().Drain();
        QCoreApplication::processEvents();
        window.Refresh();
    }

    // Steps the station in slices of station time, the window catching up
    // after each, until pred() holds; false if it never did.
    bool RunUntil(const std::function<bool()>& pred, uint64_t maxPasses, uint64_t slice = 5000) {
        for (uint64_t run = 0; run < maxPasses; run += slice) {
            loop.RunPasses(slice);
            Settle();
            if (pred()) {
                return true;
            }
        }
        return false;
    }
    void Run(uint64_t passes, uint64_t slice = 5000) {
        RunUntil([] { return false; }, passes, slice);
    }

    // Sends as the monitor's send line does, and steps until the sender is idle.
    bool SendAndWait(const std::string& typed, uint64_t maxPasses = 200000) {
        views.Sender().Send(SentenceToSend(typed));
        return RunUntil([this] { return views.Sender().Waiting() == 0; }, maxPasses, 500);
    }

    std::vector<MonitorLine> MonitorLines() {
        std::vector<MonitorLine> lines;
        const MonitorModel& m = views.Monitor().Model();
        for (int r = 0; r < m.rowCount(); ++r) {
            lines.push_back(m.Line(r));
        }
        return lines;
    }
};

inline constexpr uint64_t PASSES_A_SECOND = 100000;

} // namespace skerry::test
