// SPDX-License-Identifier: MIT
// Cost of one slot tick (a full wake-up scan over 60 entries, or the log-mode
// map reads) against the 2666 idle loop passes that stand for the same slot.
#include "host/devices/null_host.h"
#include "host/loop/processor_loop.h"
#include "kernel/station.h"

#include <benchmark/benchmark.h>

namespace {

using namespace skerry;

struct ScheduledStation {
    NullHost host;
    Station st{host};
    LoopPeripherals peripherals;
    ProcessorLoop loop{st, peripherals};

    explicit ScheduledStation(uint8_t mode, uint8_t logOn) {
        FirmwareStart(st);
        for (uint32_t m = 0; m < 60; ++m) {
            // Wake slots that never match make the scan do all its comparisons.
            st.config.schedule[m] = ScheduleEntry{21, 1, 1000, -1, -1};
        }
        st.slotClock.mode = mode;
        st.slotClock.logOn = logOn;
        st.epfdFixQuality = 1;
    }
};

void BM_SlotTickRunMode(benchmark::State& state) {
    ScheduledStation s(RUN_MODE, 0);
    for (auto _ : state) {
        SlotTick(s.st);
        benchmark::DoNotOptimize(s.st.slotClock.frameSlot);
    }
}
BENCHMARK(BM_SlotTickRunMode);

void BM_SlotTickLogMode(benchmark::State& state) {
    ScheduledStation s(SUSPEND_MODE, 1);
    for (auto _ : state) {
        SlotTick(s.st);
        benchmark::DoNotOptimize(s.st.regs.ControlPort);
    }
}
BENCHMARK(BM_SlotTickLogMode);

// The slot's share of the loop: compare its time per iteration with the ticks above.
void BM_IdlePassesPerSlot(benchmark::State& state) {
    ScheduledStation s(SUSPEND_MODE, 0);
    s.st.epfdFixQuality = 0;
    s.loop.SetStepEveryPass(true); // every one of the slot's passes
    for (auto _ : state) {
        s.loop.RunPasses(PASSES_PER_SLOT);
    }
}
BENCHMARK(BM_IdlePassesPerSlot);

} // namespace

BENCHMARK_MAIN();
