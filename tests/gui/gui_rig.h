// SPDX-License-Identifier: MIT
// A whole simulated station as the program wires and starts it (a
// StationUnit) with the Qt panel on top, stepped by the test instead of a
// processor thread.
#pragma once

#include "host/devices/utc_clock.h"
#include "host/notify/notifier.h"
#include "host/panel/panel_command.h"
#include "host/qt/panel_window.h"
#include "host/station/station_unit.h"
#include "tests/support/sim_rig.h"

#include <QApplication>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace skerry::test {

// One application for the whole binary, made on first use (gtest_main owns main()).
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class CollectingNotifier : public Notifier {
public:
    std::vector<std::string> messages;
    void Notify(std::string_view text, std::string_view caption) override {
        messages.push_back(std::string(caption) + ": " + std::string(text));
    }
};

struct GuiRig {
    QApplication& app = TestApp();
    QTemporaryDir dir;
    CollectingNotifier notifier;
    FixedUtcClock utc{UtcTime{2005, 12, 20, 12, 0, 0}};
    StationUnit unit{SteppedSetup(dir.filePath(QStringLiteral("AT24C16.DAT")).toStdString()),
                     notifier, utc};
    PanelModel& panel = unit.panel;
    EepromFile& eeprom = unit.eeprom;
    SimHost& host = unit.host;
    Station& st = unit.st;
    SimulatedEpfd& epfd = unit.epfd;
    SimPeripherals& peripherals = unit.peripherals;
    ProcessorLoop& loop = unit.loop;
    PanelWindow window{panel, Actions()};

    GuiRig() {
        unit.OpenImage();
        unit.StartStepped();
        window.Refresh();
    }

    PanelActions Actions() {
        PanelActions a;
        a.command = [this](int id) { PanelCommand(loop.inbox(), panel, id); };
        a.slider = [this](int id) { epfd.EpfdSimOnSlider(id); };
        return a;
    }

    // Steps the station, then lets the window catch up as its timer would.
    void Run(uint64_t passes) {
        loop.RunPasses(passes);
        Settle();
    }
    void Settle() {
        QCoreApplication::processEvents();
        window.Refresh();
    }

    template <class W> W* Widget(int id) { return dynamic_cast<W*>(window.Control(id)); }
};

} // namespace skerry::test
