// Cost of an idle processor-loop pass against a bare loop that only advances
// the same five counters, measured in one run; and one station-hour.
#include "host/devices/null_host.h"
#include "host/loop/processor_loop.h"
#include "kernel/station.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace skerry;

struct IdleStation {
    NullHost host;
    Station st{host};
    LoopPeripherals peripherals;
    ProcessorLoop loop{st, peripherals};
    IdleStation() { FirmwareStart(st); }
};

// The same counters and thresholds as a pass, with nothing behind them.
struct BareCounters {
    uint32_t second = 0, tick = 0, slot = 0;
    int32_t feedPace = 0, feedIndex = 0;
    uint64_t events = 0;
    void Pass() {
        if (++second >= PASSES_PER_SECOND) {
            second = 0;
            ++events;
        }
        feedIndex = 0;
        feedPace = 0;
        if (++tick >= PASSES_PER_TICK) {
            tick = 0;
            ++events;
        }
        if (++slot >= PASSES_PER_SLOT) {
            slot = 0;
            ++events;
        }
    }
};

constexpr int64_t kPassesPerIteration = 100000;

void BM_BareLoop(benchmark::State& state) {
    BareCounters c;
    for (auto _ : state) {
        for (int64_t i = 0; i < kPassesPerIteration; ++i) {
            c.Pass();
            benchmark::DoNotOptimize(c);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
}

void BM_IdlePass(benchmark::State& state) {
    auto s = std::make_unique<IdleStation>();
    for (auto _ : state) {
        s->loop.RunPasses(kPassesPerIteration);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
}

void BM_StationHour(benchmark::State& state) {
    for (auto _ : state) {
        auto s = std::make_unique<IdleStation>();
        s->loop.Start();
        s->loop.RunPasses(uint64_t{360} * 1000 * 1000);
        benchmark::DoNotOptimize(s->st.slotClock.minute);
    }
}

BENCHMARK(BM_BareLoop);
BENCHMARK(BM_IdlePass);
BENCHMARK(BM_StationHour)->Iterations(1)->Unit(benchmark::kSecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            nsPerIteration[run.benchmark_name()] =
                run.GetAdjustedRealTime() * (run.time_unit == benchmark::kSecond ? 1e9 : 1.0);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.nsPerIteration;
    if (t.count("BM_BareLoop") != 0 && t.count("BM_IdlePass") != 0) {
        const double bare = t.at("BM_BareLoop") / kPassesPerIteration;
        const double idle = t.at("BM_IdlePass") / kPassesPerIteration;
        std::printf("\nbare loop %.2f ns/pass, idle pass %.2f ns/pass, ratio %.2f\n", bare, idle,
                    idle / bare);
    }
    if (t.count("BM_StationHour/iterations:1") != 0) {
        const double seconds = t.at("BM_StationHour/iterations:1") / 1e9;
        std::printf("station-hour %.2f s wall, %.0fx real time\n", seconds, 3600.0 / seconds);
    }
    benchmark::Shutdown();
    return 0;
}
