// SPDX-License-Identifier: MIT
// The schedule list and the reference position of the front panel.
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/panel/panel_routines.h"
#include "kernel/slot_clock.h"
#include "kernel/station_config.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace skerry {

namespace {

constexpr int SCHEDULE_LINES = SCHEDULE_COUNT;
// 51 characters as on the station's panel; the widest values of every field
// make a line of 49, and snprintf keeps anything else inside it.
constexpr std::size_t SCHEDULE_LINE_SIZE = 51;
constexpr std::size_t POSITION_TEXT_SIZE = 48;

// Truncates toward zero; a value beyond int's range (the record may come from
// an EEPROM holding anything) is clamped rather than converted, NaN gives 0.
int TruncateToInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (v <= lowest) {
        return std::numeric_limits<int>::min();
    }
    if (v >= highest) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(v);
}

// Seconds of arc shown as ten-thousandths of a minute.
int SecondsAsMinuteFraction(double seconds) {
    return TruncateToInt(seconds * (1.0 / 60) * 10000);
}

void ShowCoordinate(PanelModel& panel, int id, const char* format, double degrees, double minutes,
                    double seconds, char hemisphere) {
    std::array<char, POSITION_TEXT_SIZE> text{};
    std::snprintf(text.data(), text.size(), format, TruncateToInt(degrees), TruncateToInt(minutes),
                  SecondsAsMinuteFraction(seconds), hemisphere);
    panel.SetText(id, text.data());
}

} // namespace

void ShowSchedule(PanelModel& panel, const StationConfig& config) {
    panel.ListReset(ID_SCHEDULE_LIST);
    for (int i = 0; i < SCHEDULE_LINES; ++i) {
        const ScheduleEntry e = config.schedule[static_cast<std::size_t>(i)]; // a copy: packed
        const int slotOffset = e.slotOffset;
        const int frameSlot = i * static_cast<int>(SLOTS_PER_MINUTE) + slotOffset;
        std::array<char, SCHEDULE_LINE_SIZE> line{};
        std::snprintf(line.data(), line.size(), "%02d,%04d,%02d,%01d - %06d,%06d,%06d", i,
                      slotOffset, static_cast<int>(e.messageId), static_cast<int>(e.channel),
                      static_cast<int>(e.beaconOnSlot), static_cast<int>(e.epfdWakeSlot),
                      frameSlot);
        panel.ListInsert(ID_SCHEDULE_LIST, i, line.data());
    }
}

void ShowReferencePosition(PanelModel& panel, const StationConfig& config) {
    ShowCoordinate(panel, ID_REF_LATITUDE, "%02d*%02d.%04d'%c", config.refLatDegrees,
                   config.refLatMinutes, config.refLatSeconds, config.refLatHemisphere);
    ShowCoordinate(panel, ID_REF_LONGITUDE, "%03d*%02d.%04d'%c", config.refLonDegrees,
                   config.refLonMinutes, config.refLonSeconds, config.refLonHemisphere);
    panel.SetUnsigned(ID_REF_RADIUS,
                      static_cast<uint32_t>(TruncateToInt(config.offPositionRadius)));
    panel.SetChecked(ID_OFF_POSITION_FLAG, config.offPositionOverride != 0);
}

} // namespace skerry
