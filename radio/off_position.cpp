// SPDX-License-Identifier: MIT
#include "radio/off_position.h"

#include "kernel/station.h"

#include <cmath>
#include <cstdio>

namespace skerry {

namespace {

constexpr double EARTH_DIAMETER_KM = 12756.28;
constexpr double FLATTENING = 0.0033528131778969143; // 1/298.257
constexpr double ONE_SIXTIETH = 0.016666666666666666;
constexpr double ONE_3600TH = 0.0002777777777777778;
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
constexpr double FRACTION_TO_MINUTES = 0.0001;
constexpr double METRES_PER_KM = 1000.0;
constexpr double KM_PER_METRE = 0.001;

double Squared(double x) {
    return x * x;
}

AngleDms FixAngle(char hemisphere, uint16_t degrees, uint16_t minutes, uint16_t fraction) {
    // The fix carries ten-thousandths of a minute; the reference form wants seconds.
    return {hemisphere, static_cast<double>(degrees), static_cast<double>(minutes),
            static_cast<double>(fraction) * FRACTION_TO_MINUTES * 60.0};
}

double AngleToRadians(Station& st, const AngleDms& a) {
    return AngleToRadians(st, a.hemisphere, a.degrees, a.minutes, a.seconds);
}

void SnapshotFix(Station& st) {
    const EpfdFix& fix = st.epfdFix;
    st.offPosition.fixLat =
        FixAngle(fix.latHemisphere, fix.latDegrees, fix.latMinutes, fix.latFraction);
    st.offPosition.fixLon =
        FixAngle(fix.lonHemisphere, fix.lonDegrees, fix.lonMinutes, fix.lonFraction);
}

void ConvertReferenceLatitude(Station& st) {
    const StationConfig& c = st.config;
    st.offPosition.refLatRad =
        AngleToRadians(st, c.refLatHemisphere, c.refLatDegrees, c.refLatMinutes, c.refLatSeconds);
}

void ConvertReferenceLongitude(Station& st) {
    const StationConfig& c = st.config;
    st.offPosition.refLonRad =
        AngleToRadians(st, c.refLonHemisphere, c.refLonDegrees, c.refLonMinutes, c.refLonSeconds);
}

void HalfAngles(OffPositionWork& w) {
    w.F = (w.refLatRad + w.fixLatRad) * 0.5;
    w.G = (w.refLatRad - w.fixLatRad) * 0.5;
    w.L = (w.refLonRad - w.fixLonRad) * 0.5;
}

void Intermediates(OffPositionWork& w) {
    const double sinG2 = Squared(std::sin(w.G));
    const double cosG2 = Squared(std::cos(w.G));
    const double sinF2 = Squared(std::sin(w.F));
    const double cosF2 = Squared(std::cos(w.F));
    const double sinL2 = Squared(std::sin(w.L));
    const double cosL2 = Squared(std::cos(w.L));
    w.S = sinG2 * cosL2 + cosF2 * sinL2;
    w.C = cosG2 * cosL2 + sinF2 * sinL2;
    w.omega = std::atan2(std::sqrt(w.S / w.C), 1.0);
}

void Distance(OffPositionWork& w) {
    const double R = std::sqrt(w.S * w.C) / w.omega;
    const double D = w.omega * EARTH_DIAMETER_KM;
    const double H1 = (3.0 * R - 1.0) / w.C * 0.5;
    const double H2 = (3.0 * R + 1.0) / w.S * 0.5;
    const double sinF2 = Squared(std::sin(w.F));
    const double cosF2 = Squared(std::cos(w.F));
    const double sinG2 = Squared(std::sin(w.G));
    const double cosG2 = Squared(std::cos(w.G));
    w.distance = D * (1.0 + FLATTENING * H1 * sinF2 * cosG2 - FLATTENING * H2 * cosF2 * sinG2);
    // Identical positions make S and omega zero and the quotients undefined.
    if (!(w.distance >= 0.0)) {
        w.distance = 0.0;
    }
}

void ReportDistance(Station& st) {
    const double distance = st.offPosition.distance;
    char text[32];
    std::snprintf(text, sizeof text, "%4.3f", distance * METRES_PER_KM);
    st.host->PanelShowOffPositionDistance(text);
    const double radius = st.config.offPositionRadius;
    const double limit = radius * KM_PER_METRE;
    if (distance <= limit) {
        st.config.offPosition = 0;
        st.host->PanelSetOffPositionFlag(0);
    } else if (distance > limit) {
        st.config.offPosition = 1;
        st.host->PanelSetOffPositionFlag(1);
    }
}

void RunStep(Station& st, uint8_t step) {
    OffPositionWork& w = st.offPosition;
    switch (step) {
    case 0:
        SnapshotFix(st);
        break;
    case 1:
        ConvertReferenceLatitude(st);
        break;
    case 2:
        ConvertReferenceLongitude(st);
        break;
    case 3:
        w.fixLatRad = AngleToRadians(st, w.fixLat);
        break;
    case 4:
        w.fixLonRad = AngleToRadians(st, w.fixLon);
        break;
    case 5:
        HalfAngles(w);
        break;
    case 6:
        Intermediates(w);
        break;
    case 7:
        Distance(w);
        break;
    default:
        ReportDistance(st);
        break;
    }
}

} // namespace

void OffPositionInit(Station& st) {
    OffPositionWork& w = st.offPosition;
    w.fixLat = AngleDms{};
    w.fixLon = AngleDms{};
    w.refLatRad = w.refLonRad = w.fixLatRad = w.fixLonRad = 0.0;
    w.distance = 0.0;
}

double AngleToRadians(Station& st, char hemisphere, double degrees, double minutes,
                      double seconds) {
    int32_t sign = st.offPosition.lastSign;
    if (hemisphere == 'N' || hemisphere == 'E') {
        sign = 1;
    } else if (hemisphere == 'S' || hemisphere == 'W') {
        sign = -1;
    }
    st.offPosition.lastSign = sign;
    return ((minutes * ONE_SIXTIETH + seconds * ONE_3600TH) + degrees) * static_cast<double>(sign) *
           DEGREES_TO_RADIANS;
}

void TaskOffPosition(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    if (st.config.offPositionOverride != 0) {
        st.config.offPosition = 1;
        return;
    }
    if (st.epfdFixQuality == 0) {
        return;
    }
    const uint8_t step = slot.msgArg;
    // Only this task writes its step; anything past the last one starts a fresh cycle.
    if (step > OFF_POSITION_LAST_STEP) {
        slot.msgArg = 0;
        return;
    }
    slot.msgArg = step == OFF_POSITION_LAST_STEP ? 0 : static_cast<uint8_t>(step + 1);
    RunStep(st, step);
}

} // namespace skerry
