// SPDX-License-Identifier: MIT
// The station's configuration block: the RAM record and, byte for byte, the
// EEPROM image at addresses 0..1007. Packed, little-endian, IEEE doubles.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace skerry {

static_assert(std::endian::native == std::endian::little,
              "the stored configuration is little-endian and is mapped directly");

#pragma pack(push, 1)

struct ScheduleEntry {
    uint8_t messageId;    // 21 AtoN report, 8 met/hydro
    uint8_t channel;      // 0 none, 1 A, 2 B
    uint16_t slotOffset;  // slot within the minute
    int32_t beaconOnSlot; // frame slot
    int32_t epfdWakeSlot; // frame slot
};

// A threshold is a double in volts, or five raw bytes for an interrogation.
struct ThresholdField {
    std::array<uint8_t, 8> bytes;

    double AsDouble() const {
        double v;
        std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }
    void SetDouble(double v) { std::memcpy(bytes.data(), &v, sizeof v); }
};

struct EventDefinition {
    uint8_t statusBit; // 0 none, 1..8 = bit 0..7 of atonStatus
    uint8_t condition; // 9 = interrogation
    uint8_t input;     // low nibble channel, high nibble baud code
    ThresholdField threshold1;
    ThresholdField threshold2;
};

// Entries of the hourly schedule (one a minute) and event definitions.
inline constexpr uint8_t SCHEDULE_COUNT = 60;
inline constexpr uint8_t EVENT_COUNT = 8;

struct StationConfig {
    std::array<uint8_t, 4> reserved0;
    uint16_t dimA;
    uint16_t dimB;
    int32_t mmsi;
    uint32_t dimensionWord;
    int32_t longitude; // 1/10000 minute, east positive
    int32_t latitude;  // 1/10000 minute, north positive
    uint8_t virtualFlag;
    uint8_t reserved25;
    uint8_t atonStatus;
    std::array<uint8_t, 2> reserved27;
    uint8_t atonType;
    uint8_t offPosition;
    uint8_t assignedMode;
    uint8_t dimC;
    uint8_t dimD;
    uint8_t positionAccuracy;
    uint8_t timeStamp;
    uint8_t raimFlag;
    uint8_t epfdType;
    std::array<char, 21> name;
    uint8_t reserved59;
    std::array<char, 15> nameExtension;
    uint8_t reserved75;
    std::array<ScheduleEntry, SCHEDULE_COUNT> schedule;
    std::array<EventDefinition, EVENT_COUNT> events;
    double offPositionRadius;
    char refLatHemisphere;
    double refLatDegrees;
    double refLatMinutes;
    double refLatSeconds;
    char refLonHemisphere;
    double refLonDegrees;
    double refLonMinutes;
    double refLonSeconds;
    uint8_t offPositionOverride;
    uint8_t reserved1007;

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

#pragma pack(pop)

inline constexpr std::size_t STATION_CONFIG_SIZE = 1008;

static_assert(sizeof(ScheduleEntry) == 12);
static_assert(offsetof(ScheduleEntry, channel) == 1);
static_assert(offsetof(ScheduleEntry, slotOffset) == 2);
static_assert(offsetof(ScheduleEntry, beaconOnSlot) == 4);
static_assert(offsetof(ScheduleEntry, epfdWakeSlot) == 8);

static_assert(sizeof(EventDefinition) == 19);
static_assert(offsetof(EventDefinition, condition) == 1);
static_assert(offsetof(EventDefinition, input) == 2);
static_assert(offsetof(EventDefinition, threshold1) == 3);
static_assert(offsetof(EventDefinition, threshold2) == 11);

static_assert(sizeof(StationConfig) == STATION_CONFIG_SIZE);
static_assert(offsetof(StationConfig, dimA) == 4);
static_assert(offsetof(StationConfig, dimB) == 6);
static_assert(offsetof(StationConfig, mmsi) == 8);
static_assert(offsetof(StationConfig, dimensionWord) == 12);
static_assert(offsetof(StationConfig, longitude) == 16);
static_assert(offsetof(StationConfig, latitude) == 20);
static_assert(offsetof(StationConfig, virtualFlag) == 24);
static_assert(offsetof(StationConfig, reserved25) == 25);
static_assert(offsetof(StationConfig, atonStatus) == 26);
static_assert(offsetof(StationConfig, reserved27) == 27);
static_assert(offsetof(StationConfig, atonType) == 29);
static_assert(offsetof(StationConfig, offPosition) == 30);
static_assert(offsetof(StationConfig, assignedMode) == 31);
static_assert(offsetof(StationConfig, dimC) == 32);
static_assert(offsetof(StationConfig, dimD) == 33);
static_assert(offsetof(StationConfig, positionAccuracy) == 34);
static_assert(offsetof(StationConfig, timeStamp) == 35);
static_assert(offsetof(StationConfig, raimFlag) == 36);
static_assert(offsetof(StationConfig, epfdType) == 37);
static_assert(offsetof(StationConfig, name) == 38);
static_assert(offsetof(StationConfig, reserved59) == 59);
static_assert(offsetof(StationConfig, nameExtension) == 60);
static_assert(offsetof(StationConfig, reserved75) == 75);
static_assert(offsetof(StationConfig, schedule) == 76);
static_assert(offsetof(StationConfig, events) == 796);
static_assert(offsetof(StationConfig, offPositionRadius) == 948);
static_assert(offsetof(StationConfig, refLatHemisphere) == 956);
static_assert(offsetof(StationConfig, refLatDegrees) == 957);
static_assert(offsetof(StationConfig, refLatMinutes) == 965);
static_assert(offsetof(StationConfig, refLatSeconds) == 973);
static_assert(offsetof(StationConfig, refLonHemisphere) == 981);
static_assert(offsetof(StationConfig, refLonDegrees) == 982);
static_assert(offsetof(StationConfig, refLonMinutes) == 990);
static_assert(offsetof(StationConfig, refLonSeconds) == 998);
static_assert(offsetof(StationConfig, offPositionOverride) == 1006);
static_assert(offsetof(StationConfig, reserved1007) == 1007);

} // namespace skerry
