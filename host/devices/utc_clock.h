// SPDX-License-Identifier: MIT
// The simulated receiver's source of UTC: the host's clock, or a fixed start
// so that runs and tests are reproducible.
#pragma once

#include <cstdint>
#include <optional>

namespace skerry {

struct UtcTime {
    uint16_t year;
    uint8_t month; // 1..12
    uint8_t day;   // 1..31
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

class UtcClock {
public:
    virtual ~UtcClock() = default;
    virtual UtcTime Now() = 0;
};

class SystemUtcClock : public UtcClock {
public:
    UtcTime Now() override;
};

// Always answers the same time: the receiver advances its own copy.
class FixedUtcClock : public UtcClock {
public:
    explicit FixedUtcClock(UtcTime t) : time_(t) {}
    UtcTime Now() override { return time_; }

private:
    UtcTime time_;
};

// Parses "YYYY-MM-DDTHH:MM:SSZ"; nullopt for anything else or an impossible date.
std::optional<UtcTime> ParseUtc(const char* text);

} // namespace skerry
