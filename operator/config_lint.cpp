// SPDX-License-Identifier: MIT
// The configuration checked for what the station would take and then not do.
#include "operator/config_lint.h"

#include "kernel/slot_clock.h"
#include "radio/frame_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>

namespace skerry::op {

namespace {

constexpr int32_t MINUTE_SLOTS = static_cast<int32_t>(SLOTS_PER_MINUTE);
constexpr int32_t FRAME_SLOTS = static_cast<int32_t>(SLOTS_PER_FRAME);
constexpr int32_t BITS_PER_SLOT = 256; // 9600 bit/s, 37.5 slots a second
static_assert(BURST_SLOTS == (TX_BIT_CAPACITY + BITS_PER_SLOT - 1) / BITS_PER_SLOT);
constexpr uint8_t MESSAGE_MET_HYDRO = 8;

// Slots from frame slot `from` forward to `to`, within the hour's cycle.
int32_t Ahead(int32_t from, int32_t to) {
    return ((to - from) % FRAME_SLOTS + FRAME_SLOTS) % FRAME_SLOTS;
}

char ChannelLetter(uint8_t channel) {
    return channel == 2 ? 'B' : 'A'; // any other non-zero value goes out on A
}

// An entry that transmits, at frame slot `target`.
struct Active {
    std::size_t minute;
    int32_t target;
    const ScheduleEntry* entry;
};

// One finding about one minute. Its reason does not name the minute, so that
// the minutes of one table with one reason are told once.
struct Finding {
    uint32_t line;
    std::string reason;
    std::size_t minute;
};

template <typename... Values> std::string Printf(const char* format, Values... values) {
    char text[768];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// "minute 7", "minutes 0, 2, ..., 58", "every minute".
std::string MinutesText(const std::vector<std::size_t>& minutes) {
    if (minutes.size() == 1) {
        return "minute " + std::to_string(minutes[0]);
    }
    if (minutes.size() == SCHEDULE_ENTRIES) {
        return "every minute";
    }
    bool even = minutes.size() >= 4;
    for (std::size_t i = 2; even && i < minutes.size(); ++i) {
        even = minutes[i] - minutes[i - 1] == minutes[1] - minutes[0];
    }
    if (even) {
        return "minutes " + std::to_string(minutes[0]) + ", " + std::to_string(minutes[1]) +
               ", ..., " + std::to_string(minutes.back());
    }
    std::string list;
    for (std::size_t m : minutes) {
        list += (list.empty() ? "" : ", ") + std::to_string(m);
    }
    return "minutes " + list;
}

// A frame slot as the file writes it for the entry of `minute`.
std::string SlotText(const char* relativeName, int32_t frameSlot, std::size_t minute) {
    const int32_t relative = frameSlot - static_cast<int32_t>(minute) * MINUTE_SLOTS;
    return relative >= 0 && relative < MINUTE_SLOTS
               ? std::string(relativeName) + " " + std::to_string(relative)
               : "frame slot " + std::to_string(frameSlot);
}

// The first wake slot after the burst of `before` and up to `a`'s slot: the
// one that wakes the receiver for `a`, switched off when that burst ended.
std::optional<int32_t> WakeFor(const Active& before, const Active& a,
                               const std::vector<Active>& active) {
    const int32_t window = before.target == a.target ? FRAME_SLOTS : Ahead(before.target, a.target);
    std::optional<int32_t> wake;
    int32_t soonest = FRAME_SLOTS + 1;
    for (const Active& w : active) {
        const int32_t slot = w.entry->epfdWakeSlot;
        int32_t after = Ahead(before.target, slot);
        if (after == 0) {
            after = FRAME_SLOTS;
        }
        if (after >= BURST_SLOTS && after <= window && after < soonest) {
            soonest = after;
            wake = slot;
        }
    }
    return wake;
}

// What lint finds about the entry `a`, the one before it being `before` (the
// entry itself an hour earlier when it is the only one).
void CheckEntry(const Active& before, const Active& a, const std::vector<Active>& active,
                uint32_t line, std::vector<Finding>& findings) {
    const auto find = [&](std::string reason) {
        findings.push_back({line, std::move(reason), a.minute});
    };
    const unsigned slot = a.entry->slotOffset;
    if (slot < PREPARE_SLOTS) {
        find(Printf("slot %u: the burst is built %d slots before its slot, here in the minute "
                    "before, when the station follows that minute's entry; so it is never "
                    "built, and the station keys the last burst it built (an earlier report, "
                    "or none since a start) in its place; use slot %d or later",
                    slot, PREPARE_SLOTS, PREPARE_SLOTS));
    }
    const int32_t apart = Ahead(before.target, a.target);
    if (active.size() > 1 && apart < BURST_SLOTS) {
        find(Printf("slot %u is %d slot%s after the slot of the entry before it (message %u on "
                    "channel %c); a burst takes %d slots, so this message %u on channel %c is "
                    "due while that one is on the air, and it is not sent",
                    slot, apart, apart == 1 ? "" : "s",
                    static_cast<unsigned>(before.entry->messageId),
                    ChannelLetter(before.entry->channel), BURST_SLOTS,
                    static_cast<unsigned>(a.entry->messageId), ChannelLetter(a.entry->channel)));
        return;
    }
    const std::optional<int32_t> wake = WakeFor(before, a, active);
    if (!wake) {
        find(Printf("no wake slot lies between the end of the burst before it and slot %u: the "
                    "position receiver, switched off when a burst ends, is not woken, and this "
                    "report is not sent",
                    slot));
        return;
    }
    const int32_t gap = Ahead(*wake, a.target);
    if (gap >= MIN_WAKE_TO_REPORT_SLOTS) {
        return;
    }
    const std::string head = Printf(
        "slot %u is %d slots after the position receiver is woken (%s); the receiver needs %d "
        "slots before the station runs, and the burst is built %d slots before its slot, so "
        "the slot must be at least %d slots after the wake slot (%s or later). ",
        slot, gap, SlotText("wake slot", *wake, a.minute).c_str(), WAKE_TO_RUN_SLOTS, PREPARE_SLOTS,
        MIN_WAKE_TO_REPORT_SLOTS,
        SlotText("slot", (*wake + MIN_WAKE_TO_REPORT_SLOTS) % FRAME_SLOTS, a.minute).c_str());
    if (gap < WAKE_TO_RUN_SLOTS) {
        find(head + "As it is, the station is not running at the slot and this report is "
                    "lost; the receiver stays on, so the next report goes out, and with every "
                    "entry like this one every other report is lost");
    } else {
        find(head + "As it is, the station runs by the slot but not when the burst is built: "
                    "it keys the last burst it built (an earlier report) in place of this one");
    }
}

double Degrees(char hemisphere, double d, double m, double s) {
    const double value = d + m / 60.0 + s / 3600.0;
    return hemisphere == 'S' || hemisphere == 'W' ? -value : value;
}
std::string Metres(double m) {
    char text[48];
    if (m >= 10000) {
        std::snprintf(text, sizeof text, "%.0f km", m / 1000);
    } else {
        std::snprintf(text, sizeof text, "%.1f m", m);
    }
    return text;
}

} // namespace

double MonitorDistanceMetres(double lat1, double lon1, double lat2, double lon2) {
    constexpr double RAD = 0.017453292519943295;
    constexpr double FLATTENING = 0.0033528131778969143;
    constexpr double DIAMETER_KM = 12756.28;
    const double f = (lat1 + lat2) * 0.5 * RAD;
    const double g = (lat1 - lat2) * 0.5 * RAD;
    const double l = (lon1 - lon2) * 0.5 * RAD;
    const auto sq = [](double v) { return v * v; };
    const double s = sq(std::sin(g)) * sq(std::cos(l)) + sq(std::cos(f)) * sq(std::sin(l));
    const double c = sq(std::cos(g)) * sq(std::cos(l)) + sq(std::sin(f)) * sq(std::sin(l));
    const double omega = std::atan2(std::sqrt(s / c), 1.0);
    const double r = std::sqrt(s * c) / omega;
    const double d = omega * DIAMETER_KM;
    const double h1 = (3 * r - 1) / c * 0.5;
    const double h2 = (3 * r + 1) / s * 0.5;
    double km = d * (1 + FLATTENING * h1 * sq(std::sin(f)) * sq(std::cos(g)) -
                     FLATTENING * h2 * sq(std::cos(f)) * sq(std::sin(g)));
    if (!(km >= 0)) {
        km = 0;
    }
    return km * 1000;
}

std::vector<ConfigProblem> LintConfig(const ConfigFile& file) {
    std::vector<ConfigProblem> out;
    const auto warn = [&](uint32_t line, std::string message) {
        out.push_back({file.source, line, 0, std::move(message)});
    };

    if (file.hasSchedule) {
        std::vector<Active> active;
        for (std::size_t m = 0; m < file.config.schedule.size(); ++m) {
            const ScheduleEntry& e = file.config.schedule[m];
            if (e.channel != 0) {
                active.push_back({m, static_cast<int32_t>(m) * MINUTE_SLOTS + e.slotOffset, &e});
            }
        }
        std::vector<Finding> findings;
        for (std::size_t i = 0; i < active.size(); ++i) {
            const Active& a = active[i];
            const uint32_t line = file.scheduleLine[a.minute];
            CheckEntry(active[(i + active.size() - 1) % active.size()], a, active, line, findings);
            if (a.entry->messageId == MESSAGE_MET_HYDRO && file.metHydro.empty()) {
                findings.push_back(
                    {line,
                     "message 8 reports the met/hydro observations, and the file gives none "
                     "([met_hydro]): the station sends what it holds, after a start 0 for "
                     "every observation (an air pressure of 800 hPa, a wind of 0 kn)",
                     a.minute});
            }
        }
        // One warning per line and reason, naming its minutes.
        std::vector<std::tuple<uint32_t, std::string, std::vector<std::size_t>>> grouped;
        for (const Finding& f : findings) {
            auto found = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) {
                return std::get<0>(g) == f.line && std::get<1>(g) == f.reason;
            });
            if (found == grouped.end()) {
                grouped.emplace_back(f.line, f.reason, std::vector<std::size_t>{f.minute});
            } else {
                std::get<2>(*found).push_back(f.minute);
            }
        }
        for (const auto& [line, reason, minutes] : grouped) {
            warn(line, "schedule " + MinutesText(minutes) + ": " + reason);
        }
    }

    if (file.hasReference && file.config.offPositionOverride == 0) {
        const StationConfig& c = file.config;
        const double lat =
            Degrees(c.refLatHemisphere, c.refLatDegrees, c.refLatMinutes, c.refLatSeconds);
        const double lon =
            Degrees(c.refLonHemisphere, c.refLonDegrees, c.refLonMinutes, c.refLonSeconds);
        const double radius = c.offPositionRadius;
        const double farthest =
            MonitorDistanceMetres(lat, lon, -lat, lon > 0 ? lon - 180 : lon + 180);
        // The receiver reports positions in steps of 1/10000 minute.
        const auto onGrid = [](double degrees) {
            return std::round(degrees * 600000.0) / 600000.0;
        };
        const double nearest = MonitorDistanceMetres(lat, lon, onGrid(lat), onGrid(lon));
        if (radius >= farthest) {
            warn(file.referenceLine,
                 "reference: radius_m " + Metres(radius) +
                     " is beyond the farthest position from the reference (" + Metres(farthest) +
                     "): no position is off, and the off-position flag is never set");
        } else if (nearest > radius) {
            warn(file.referenceLine,
                 "reference: radius_m " + Metres(radius) +
                     " is smaller than the distance from the reference to the nearest position "
                     "the receiver can report (" +
                     Metres(nearest) +
                     ", it reports in steps of 1/10000 minute): every fix is off position, "
                     "and the off-position flag is always set");
        }
    }
    return out;
}

} // namespace skerry::op
