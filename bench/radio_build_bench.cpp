// SPDX-License-Identifier: MIT
// One whole transmit build as the station does it two slots before a
// transmission: report assembly, message encoding, framing (CRC, stuffing),
// NRZI and GMSK synthesis. Reported as builds per second.
#include "host/devices/null_host.h"
#include "kernel/station.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace skerry;

struct BuildStation {
    NullHost host;
    Station st{host};

    BuildStation() {
        FirmwareStart(st);
        StationConfig& c = st.config;
        c.mmsi = 992351234;
        c.atonType = 3;
        std::memcpy(c.name.data(), "NORTH PIER LIGHT", 16);
        c.dimA = 10;
        c.dimB = 5;
        c.dimC = 3;
        c.dimD = 2;
        c.epfdType = 1;
        c.timeStamp = 38;
        EpfdFix& f = st.epfdFix;
        f.latDegrees = 51;
        f.latMinutes = 30;
        f.latFraction = 1234;
        f.latHemisphere = 'N';
        f.lonDegrees = 1;
        f.lonMinutes = 2;
        f.lonFraction = 5000;
        f.lonHemisphere = 'W';
        st.epfdFixQuality = 2;
        st.metHydro.AT = -35;
        st.metHydro.WND = 270;
        st.metHydro.SAL = 350;
    }

    void Build(uint8_t msgCode) {
        TaskReportAssembly(st, st.tasks.slots[TASK_REPORT_ASSEMBLY]);
        TaskPost(st, TASK_TX_BUILD, msgCode, 0, 'A');
        TaskTxBuild(st, st.tasks.slots[TASK_TX_BUILD]);
    }
};

void RunBuilds(benchmark::State& state, uint8_t msgCode) {
    auto station = std::make_unique<BuildStation>();
    for (auto _ : state) {
        station->Build(msgCode);
        benchmark::DoNotOptimize(station->st.txSamples.samples.data());
        benchmark::ClobberMemory();
    }
    state.counters["builds_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["samples"] = station->st.txSamples.sampleCount;
}

void BM_BuildMsg21(benchmark::State& state) {
    RunBuilds(state, 21);
}
void BM_BuildMsg8(benchmark::State& state) {
    RunBuilds(state, 8);
}

BENCHMARK(BM_BuildMsg21);
BENCHMARK(BM_BuildMsg8);

} // namespace

BENCHMARK_MAIN();
