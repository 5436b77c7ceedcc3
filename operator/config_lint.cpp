// The configuration checked for what the station would take and then not do.
#include "operator/config_lint.h"

#include "kernel/slot_clock.h"
#include "radio/met_hydro.h"
#include "radio/report_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace skerry::op {

namespace {

constexpr int32_t MINUTE_SLOTS = static_cast<int32_t>(SLOTS_PER_MINUTE);
constexpr int32_t FRAME_SLOTS = static_cast<int32_t>(SLOTS_PER_FRAME);
constexpr int32_t BITS_PER_SLOT = 256;
constexpr int32_t MESSAGE_MET_HYDRO = 8;

// Slots from frame slot `from` forward to `to`, within the hour's cycle.
int32_t Ahead(int32_t from, int32_t to) {
    return ((to - from) % FRAME_SLOTS + FRAME_SLOTS) % FRAME_SLOTS;
}

char ChannelLetter(uint8_t channel) {
    return channel == 2 ? 'B' : 'A'; // any other non-zero value goes out on A
}

struct Active {
    std::size_t minute;
    int32_t target; // frame slot of the transmission
    const ScheduleEntry* entry;
};

// One finding about one minute; those of one line and one reason are told once.
struct Finding {
    uint32_t line;
    std::string reason;
    std::size_t minute;
};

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

int32_t BurstSlots(uint8_t messageId) {
    const int32_t payload =
        8 * (messageId == MESSAGE_MET_HYDRO ? MSG8_PAYLOAD_BYTES : MSG21_PAYLOAD_BYTES);
    // Training 24, two flags of 8, CRC 16, and one stuffed bit per five of payload and CRC.
    const int32_t bits = 24 + 8 + payload + 16 + 8 + (payload + 16) / 5;
    return (bits + BITS_PER_SLOT - 1) / BITS_PER_SLOT;
}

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
        const StationConfig& c = file.config;
        std::vector<Active> active;
        for (std::size_t m = 0; m < c.schedule.size(); ++m) {
            const ScheduleEntry& e = c.schedule[m];
            if (e.channel != 0) {
                active.push_back({m, static_cast<int32_t>(m * MINUTE_SLOTS + e.slotOffset), &e});
            }
        }
        std::vector<Finding> findings;
        for (std::size_t i = 0; i < active.size(); ++i) {
            const Active& a = active[i];
            const Active& before = active[(i + active.size() - 1) % active.size()];
            const uint32_t line = file.scheduleLine[a.minute];
            // The receiver is off after every transmission; the first wake slot
            // after the one before wakes it for this one.
            const int32_t sinceBefore =
                active.size() == 1 ? FRAME_SLOTS : Ahead(before.target, a.target);
            std::optional<int32_t> wake;
            int32_t wakeAfter = FRAME_SLOTS + 1;
            for (const Active& w : active) {
                const int32_t slot = w.entry->epfdWakeSlot;
                int32_t after = Ahead(before.target, slot);
                if (after == 0) {
                    after = FRAME_SLOTS;
                }
                if (after <= sinceBefore && after < wakeAfter) {
                    wakeAfter = after;
                    wake = slot;
                }
            }
            char text[640];
            if (!wake) {
                std::snprintf(text, sizeof text,
                              "no wake slot lies between the transmission before (minute %zu) "
                              "and this one: the position receiver, off since then, is never "
                              "woken, and the report is not sent",
                              before.minute);
                findings.push_back({line, text, a.minute});
            } else if (const int32_t gap = Ahead(*wake, a.target); gap < MIN_WAKE_TO_REPORT_SLOTS) {
                // Within the entry's minute, as the file writes it, so that the
                // minutes of one table read alike and are told once.
                const int32_t relative = *wake - static_cast<int32_t>(a.minute) * MINUTE_SLOTS;
                char woken[48];
                std::snprintf(woken, sizeof woken,
                              relative >= 0 && relative < MINUTE_SLOTS ? "wake slot %d"
                                                                       : "frame slot %d",
                              relative >= 0 && relative < MINUTE_SLOTS ? relative : *wake);
                std::snprintf(
                    text, sizeof text,
                    "slot %u is only %d slots after the position receiver is woken (%s); it needs "
                    "%d slots to wake, and the report is prepared %d slots before "
                    "its slot, so the slot must be at least %d slots after the wake slot. As it "
                    "is, the report is not sent and the receiver stays on until the next one: "
                    "every other report is lost",
                    static_cast<unsigned>(a.entry->slotOffset), gap, woken, WAKE_TO_RUN_SLOTS,
                    PREPARE_SLOTS, MIN_WAKE_TO_REPORT_SLOTS);
                findings.push_back({line, text, a.minute});
            }
            if (active.size() > 1 &&
                ChannelLetter(before.entry->channel) == ChannelLetter(a.entry->channel)) {
                const int32_t apart = Ahead(before.target, a.target);
                const int32_t burst = BurstSlots(before.entry->messageId);
                if (apart == 0) {
                    std::snprintf(text, sizeof text,
                                  "two entries in one slot (frame slot %d) of channel %c: only "
                                  "one burst goes out",
                                  a.target, ChannelLetter(a.entry->channel));
                    findings.push_back({line, text, a.minute});
                } else if (apart < burst) {
                    std::snprintf(text, sizeof text,
                                  "message %u of minute %zu and this message %u are %d slot%s "
                                  "apart on channel %c; a burst takes %d slots, so this one is "
                                  "built while the one before is still on the air and one of "
                                  "them is lost",
                                  static_cast<unsigned>(before.entry->messageId), before.minute,
                                  static_cast<unsigned>(a.entry->messageId), apart,
                                  apart == 1 ? "" : "s", ChannelLetter(a.entry->channel), burst);
                    findings.push_back({line, text, a.minute});
                }
            }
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
            std::string list;
            for (std::size_t m : minutes) {
                list += (list.empty() ? "" : ", ") + std::to_string(m);
            }
            warn(line, std::string("schedule minute") + (minutes.size() > 1 ? "s " : " ") + list +
                           ": " + reason);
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
