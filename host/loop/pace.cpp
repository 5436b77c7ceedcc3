// SPDX-License-Identifier: MIT
#include "host/loop/pace.h"

#include "kernel/time_base.h"

#include <charconv>
#include <cmath>

namespace skerry {

std::optional<Pace> ParsePace(std::string_view text) {
    if (text == "realtime") {
        return Pace::Realtime();
    }
    if (text == "max") {
        return Pace::Max();
    }
    // A sign, "inf", "nan" and trailing units are not a factor.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    double factor = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), factor);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(factor) ||
        factor < MIN_PACE_FACTOR || factor > MAX_PACE_FACTOR) {
        return std::nullopt;
    }
    return Pace::Factor(factor);
}

std::string DescribePace(const Pace& pace) {
    switch (pace.mode) {
    case Pace::Mode::Realtime:
        return "realtime";
    case Pace::Mode::Max:
        return "max";
    case Pace::Mode::Factor:
        break;
    }
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text - 1, pace.factor, std::chars_format::general, 6);
    *result.ptr = '\0';
    return std::string(text) + "x";
}

double StationTime::Seconds() const {
    return static_cast<double>(passes) / PASSES_PER_SECOND;
}

} // namespace skerry
