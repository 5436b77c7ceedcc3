// SPDX-License-Identifier: MIT
// Arbitrary bytes on the presentation port of a freshly started station. The
// processor loop runs while they arrive and long enough afterwards for the
// interpreter and every task it starts (commands, dumps, configuration save
// and load, transmitter tests) to finish their work.
#include "host/loop/host_inbox.h"
#include "host/loop/processor_loop.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace skerry;

// Bytes handed over between loop passes, as the host inbox would.
constexpr std::size_t BYTES_PER_BATCH = 64;
constexpr uint64_t PASSES_PER_BATCH = 32;
// Upper bounds on waiting for the station to go quiet: a configuration load
// or save moves 1008 bytes, one per task run; a test pattern plays up to
// 4096 samples, one per pass.
constexpr uint64_t SETTLE_PASSES = 5000;

// No task ready and no burst playing: nothing more will happen until the
// task timer or the slot clock next fires.
bool Quiet(const Station& st) {
    for (const TaskSlot& slot : st.tasks.slots) {
        if (slot.restState != 0 && slot.state == READY) {
            return false;
        }
    }
    return !st.regs.SampleTimerRun();
}

struct FuzzStation {
    test::RecordingHost host;
    Station st{host};
    LoopPeripherals peripherals;
    ProcessorLoop loop{st, peripherals};

    // The start-up load of a blank EEPROM would only rewrite the zeroed
    // configuration, at a thousand passes per input; the load command
    // ("$PKWO,1,45") still runs it whenever an input asks for it.
    FuzzStation() { FirmwareStart(st); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto station = std::make_unique<FuzzStation>();
    for (std::size_t i = 0; i < size; ++i) {
        PpReceiveByte(station->st, data[i]);
        if ((i + 1) % BYTES_PER_BATCH == 0) {
            station->loop.RunUntil([&] { return Quiet(station->st); }, PASSES_PER_BATCH);
        }
    }
    station->loop.RunUntil([&] { return Quiet(station->st); }, SETTLE_PASSES);
    return 0;
}
