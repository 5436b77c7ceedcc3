// SPDX-License-Identifier: MIT
#include "air/link_budget.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skerry::air {

namespace {
constexpr double EARTH_RADIUS_M = 6371000.0;
constexpr double SPEED_OF_LIGHT = 299792458.0;

double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}
} // namespace

double DistanceMetres(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = Radians(lat2 - lat1);
    const double dLon = Radians(lon2 - lon1);
    const double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(Radians(lat1)) * std::cos(Radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * EARTH_RADIUS_M * std::asin(std::min(1.0, std::sqrt(a)));
}

double FreeSpacePathLossDb(double metres, double hz) {
    const double d = std::max(metres, 1.0);
    return 20.0 * std::log10(4.0 * std::numbers::pi * d * hz / SPEED_OF_LIGHT);
}

double WattsToDbm(double watts) {
    return 10.0 * std::log10(watts * 1000.0);
}

double DbmToAmplitude(double dbm) {
    return std::sqrt(std::pow(10.0, dbm / 10.0));
}

} // namespace skerry::air
