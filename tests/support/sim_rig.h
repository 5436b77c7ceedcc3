// SPDX-License-Identifier: MIT
// A whole station as the program wires it (a StationUnit), its EEPROM image
// in a scratch directory, the simulated receiver on a fixed UTC, with the
// presentation port's output recorded, stepped by the test instead of a
// processor thread.
#pragma once

#include "host/devices/utc_clock.h"
#include "host/notify/notifier.h"
#include "host/port/pp_sink.h"
#include "host/station/station_unit.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace skerry::test {

// What the station writes to its presentation port, in order.
class PpRecorder : public PpSink {
public:
    std::string text;
    void PpWrite(const uint8_t* bytes, uint16_t length) override {
        text.append(reinterpret_cast<const char*>(bytes), length);
    }
};

// The setup of a station a test steps: no presentation port, its image at path.
inline StationSetup SteppedSetup(const std::filesystem::path& image) {
    StationSetup s;
    s.name = "station";
    s.port.kind = PortSpec::Kind::None;
    s.eepromPath = image.string();
    return s;
}

struct SimRig {
    explicit SimRig(UtcTime start = UtcTime{2006, 3, 14, 9, 0, 30}) : utc(start) {
        unit.OpenImage();
    }
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    // The program's start-up steps, then the loop's own.
    void Start() { unit.StartStepped(); }
    // Puts the text on the presentation port's receive path, as a client would.
    void Send(std::string_view text) {
        loop.inbox().PostPpBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    uint64_t Passes() const { return loop.counters().passes; }

    ScratchDir dir{"skerry-rig"};
    std::filesystem::path imagePath = dir / "AT24C16.DAT";
    StderrNotifier notifier;
    PpRecorder pp;
    FixedUtcClock utc;
    StationUnit unit{SteppedSetup(imagePath), notifier, utc, StationWiring{"", false, false, &pp}};
    EepromFile& eeprom = unit.eeprom;
    PanelModel& panel = unit.panel;
    SimHost& host = unit.host;
    Station& st = unit.st;
    SimulatedEpfd& epfd = unit.epfd;
    SimPeripherals& peripherals = unit.peripherals;
    ProcessorLoop& loop = unit.loop;
};

} // namespace skerry::test
