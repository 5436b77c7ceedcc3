// How station time relates to wall time, and what the processor thread
// publishes of it.
#pragma once

#include <cstdint>

namespace skerry {

struct Pace {
    enum class Mode : uint8_t { Realtime, Factor, Max };
    Mode mode = Mode::Realtime;
    double factor = 1.0; // station seconds per wall second (Realtime: 1, Max: unused)

    static Pace Realtime() { return {}; }
    static Pace Max() { return {Mode::Max, 0.0}; }
    static Pace Factor(double f) { return {Mode::Factor, f}; }
};

// A consistent snapshot of station time, published by the processor thread.
struct StationTime {
    uint64_t passes = 0;
    uint32_t minute = 0;
    uint16_t slot = 0;
    uint8_t mode = 0;
    double Seconds() const; // passes at 10 us each
};

} // namespace skerry
