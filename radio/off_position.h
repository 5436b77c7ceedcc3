// SPDX-License-Identifier: MIT
// The off-position monitor (task 7): distance of the fix from the reference
// position on the ellipsoid (Andoyer-Lambert), one step of nine per run.
#pragma once

#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

// An angle as the configuration holds it: hemisphere letter, degrees, minutes, seconds.
struct AngleDms {
    char hemisphere;
    double degrees;
    double minutes;
    double seconds;
};

struct OffPositionWork {
    AngleDms fixLat; // snapshot of the fix taken at the start of a cycle
    AngleDms fixLon;
    double refLatRad;
    double refLonRad;
    double fixLatRad;
    double fixLonRad;
    double F; // half sum of the latitudes
    double G; // half difference of the latitudes
    double L; // half difference of the longitudes
    double S;
    double C;
    double omega;
    double distance; // kilometres
    int32_t lastSign;
};

inline constexpr uint8_t OFF_POSITION_LAST_STEP = 8;

void OffPositionInit(Station& st);
double AngleToRadians(Station& st, char hemisphere, double degrees, double minutes, double seconds);
void TaskOffPosition(Station& st, TaskSlot& slot);

} // namespace skerry
