// SPDX-License-Identifier: MIT
// Arbitrary bytes on the position receiver's line of a freshly started
// station, each through the receive interrupt, with the receive task run
// whenever the interrupt wakes it. The first byte picks the trace level, so
// that the traced paths (field texts in the status sentence) are reached too.
#include "kernel/station.h"
#include "tests/support/recording_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace skerry;

// The receive task is the only one the interrupt wakes; nothing else should run.
constexpr int MAX_DISPATCHES = 8;

struct FuzzStation {
    test::RecordingHost host;
    Station st{host};

    FuzzStation() { FirmwareStart(st); }

    void RunReadyTasks() {
        for (int i = 0; i < MAX_DISPATCHES && st.tasks.slots[TASK_EPFD_RX].state == READY; ++i) {
            TaskDispatch(st);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    auto station = std::make_unique<FuzzStation>();
    Station& st = station->st;
    st.debugLevel = (data[0] & 0x01) != 0 ? 2 : 0;
    for (std::size_t i = 1; i < size; ++i) {
        st.regs.EpfdRxData() = data[i];
        EpfdRxInterrupt(st);
        station->RunReadyTasks();
    }
    // What an RMC left in the ring is taken at the next wake.
    TaskMakeReady(st, TASK_EPFD_RX);
    station->RunReadyTasks();
    return 0;
}
