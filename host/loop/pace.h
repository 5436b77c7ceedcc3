// SPDX-License-Identifier: MIT
// How station time relates to wall time, how the command line and the control
// channel spell it, and what the processor thread publishes of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skerry {

struct Pace {
    enum class Mode : uint8_t { Realtime, Factor, Max };
    Mode mode = Mode::Realtime;
    double factor = 1.0; // station seconds per wall second (Realtime: 1, Max: unused)

    static Pace Realtime() { return {}; }
    static Pace Max() { return {Mode::Max, 0.0}; }
    static Pace Factor(double f) { return {Mode::Factor, f}; }
};

// The factors a pace may have. Below the least, a station second would take
// longer than a quarter of an hour of wall time and the station would look
// frozen; above the greatest no host keeps up, which is what max says.
inline constexpr double MIN_PACE_FACTOR = 0.001;
inline constexpr double MAX_PACE_FACTOR = 1e6;
// What a pace may be, for the line that refuses one.
inline constexpr char PACE_CHOICES[] = "realtime, max or a factor from 0.001 to 1000000";

// "realtime", "max" or a plain decimal factor (10, 0.1, 1e-3) within the
// bounds above; nullopt for anything else. The one reading of --speed and of
// the control channel's speed command.
std::optional<Pace> ParsePace(std::string_view text);
// "realtime", "max" or the factor as "%g" would print it followed by x
// ("10x", "0.25x"), with a decimal point in every locale.
std::string DescribePace(const Pace& pace);

// A consistent snapshot of station time, published by the processor thread.
struct StationTime {
    uint64_t passes = 0;
    uint32_t minute = 0;
    uint16_t slot = 0;
    uint8_t mode = 0;
    double Seconds() const; // passes at 10 us each
};

} // namespace skerry
