// A whole station on the simulator's real host pieces — the panel model, an
// EEPROM image file in a scratch directory, the simulated receiver on a fixed
// UTC, the SimHost and the processor loop — with the presentation port's
// output recorded, stepped by the test instead of a processor thread.
#pragma once

#include "host/devices/eeprom_file.h"
#include "host/devices/epfd_sim.h"
#include "host/devices/utc_clock.h"
#include "host/loop/processor_loop.h"
#include "host/notify/notifier.h"
#include "host/panel/panel_model.h"
#include "host/port/pp_sink.h"
#include "host/shell/sim_host.h"
#include "host/shell/sim_peripherals.h"
#include "kernel/station.h"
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

struct SimRig {
    explicit SimRig(UtcTime start = UtcTime{2006, 3, 14, 9, 0, 30}) : utc(start) {
        eeprom.EepromOpen(imagePath);
    }
    ~SimRig() {
        if (eeprom.IsOpen()) {
            eeprom.EepromClose();
        }
    }
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    // The shell's start: the firmware's start-up, the receiver's
    // initialisation, the loop's thread-start steps.
    void Start() {
        FirmwareStart(st);
        epfd.EpfdSimInit();
        loop.Start();
    }
    // Puts the text on the presentation port's receive path, as a client would.
    void Send(std::string_view text) {
        loop.inbox().PostPpBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    uint64_t Passes() const { return loop.counters().passes; }

    ScratchDir dir{"skerry-rig"};
    std::filesystem::path imagePath = dir / "AT24C16.DAT";
    StderrNotifier notifier;
    EepromFile eeprom{notifier};
    PanelModel panel;
    PpRecorder pp;
    SimHost host{panel, eeprom, &pp};
    Station st{host};
    FixedUtcClock utc;
    SimulatedEpfd epfd{panel, utc};
    SimPeripherals peripherals{epfd, panel};
    ProcessorLoop loop{st, peripherals};
};

} // namespace skerry::test
