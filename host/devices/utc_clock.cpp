// SPDX-License-Identifier: MIT
#include "host/devices/utc_clock.h"

#include <chrono>
#include <cstdio>

namespace skerry {

UtcTime SystemUtcClock::Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto days = floor<std::chrono::days>(now);
    const year_month_day ymd{days};
    const hh_mm_ss hms{floor<seconds>(now - days)};
    return UtcTime{static_cast<uint16_t>(static_cast<int>(ymd.year())),
                   static_cast<uint8_t>(static_cast<unsigned>(ymd.month())),
                   static_cast<uint8_t>(static_cast<unsigned>(ymd.day())),
                   static_cast<uint8_t>(hms.hours().count()),
                   static_cast<uint8_t>(hms.minutes().count()),
                   static_cast<uint8_t>(hms.seconds().count())};
}

std::optional<UtcTime> ParseUtc(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, consumed = 0;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6 ||
        consumed == 0 || text[consumed] != '\0') {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) {
        return std::nullopt;
    }
    return UtcTime{static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d),
                   static_cast<uint8_t>(h),  static_cast<uint8_t>(mi), static_cast<uint8_t>(s)};
}

} // namespace skerry
