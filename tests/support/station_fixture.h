// SPDX-License-Identifier: MIT
// A freshly started station on the recording host, with its processor loop.
#pragma once

#include "host/loop/processor_loop.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"

#include <string_view>

namespace skerry::test {

struct StationFixture {
    RecordingHost host;
    Station st{host};
    LoopPeripherals peripherals;
    ProcessorLoop loop{st, peripherals};

    StationFixture() { FirmwareStart(st); }

    // Puts the text into the presentation-port receive path as the reader would.
    void Receive(std::string_view text);
    // Runs dispatches (no time base) until no task is ready, at most maxRuns.
    void DrainTasks(int maxRuns = 100000);
    // Keys the frame built last, as the slot clock does in its slot, runs the
    // report that the keying makes ready, and keys the transmitter off again.
    void KeyAndReport();
};

} // namespace skerry::test
