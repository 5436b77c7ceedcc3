// SPDX-License-Identifier: MIT
#include "radio/report_assembly.h"

#include "kernel/station.h"
#include "radio/bit_packer.h"

namespace skerry {

namespace {

constexpr uint8_t MSG21_ID = 21;
constexpr uint8_t REPORT_ASSEMBLED = 11; // what task 0 is told

// Degrees, minutes and a fraction of 1/10000 minute as a signed count of
// minutes / divisor. Unsigned arithmetic: an absurd fix wraps instead of
// overflowing, and the encoder only sends the low bits anyway.
int32_t ToMinuteUnits(uint16_t degrees, uint16_t minutes, uint16_t fraction, bool negative,
                      uint32_t unitsPerMinute, uint32_t fractionDivisor) {
    const uint32_t wholeMinutes = uint32_t{degrees} * 60u + minutes;
    uint32_t v = wholeMinutes * unitsPerMinute + fraction / fractionDivisor;
    if (negative) {
        v = 0u - v;
    }
    return static_cast<int32_t>(v);
}

uint32_t DimensionWord(const StationConfig& c) {
    const uint32_t a = c.dimA;
    const uint32_t b = c.dimB;
    const uint32_t cc = c.dimC;
    const uint32_t d = c.dimD;
    return ((a << 21) & 0x3FE00000u) | ((b << 12) & 0x001FF000u) | ((cc << 6) & 0x00000FC0u) |
           (d & 0x0000003Fu);
}

void PutSixBitText(BitPacker& p, const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        p.Put(static_cast<uint8_t>(text[i]), 6);
    }
}

} // namespace

void TaskReportAssembly(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    TaskPost(st, TASK_IDLE, REPORT_ASSEMBLED, 0, 0);
    TaskMakeReady(st, TASK_IDLE);

    StationConfig& c = st.config;
    MetHydroRecord& mh = st.metHydro;
    const EpfdFix& fix = st.epfdFix;
    mh.mmsi = static_cast<uint32_t>(c.mmsi);
    c.positionAccuracy = static_cast<uint8_t>((st.epfdFixQuality & 2u) >> 1);

    const bool west = fix.lonHemisphere == 'W';
    c.longitude = ToMinuteUnits(fix.lonDegrees, fix.lonMinutes, fix.lonFraction, west, 10000, 1);
    mh.longitude = ToMinuteUnits(fix.lonDegrees, fix.lonMinutes, fix.lonFraction, west, 1000, 10);
    const bool south = fix.latHemisphere == 'S';
    c.latitude = ToMinuteUnits(fix.latDegrees, fix.latMinutes, fix.latFraction, south, 10000, 1);
    mh.latitude = ToMinuteUnits(fix.latDegrees, fix.latMinutes, fix.latFraction, south, 1000, 10);

    c.dimensionWord = DimensionWord(c);
    mh.utcTime = static_cast<uint16_t>(uint32_t{fix.utcDay} * 2048u + uint32_t{fix.utcHour} * 64u +
                                       fix.utcMinute);
    c.raimFlag = 0;
    c.virtualFlag = 0;
    c.assignedMode = 1;
}

uint8_t EncodeMsg21(std::span<uint8_t, MSG21_PAYLOAD_BYTES> payload, const StationConfig& config) {
    // Copies, not references: the configuration is a packed record.
    const uint32_t dims = config.dimensionWord;
    const auto name = config.name;
    const auto extension = config.nameExtension;

    BitPacker p(payload);
    p.Put(MSG21_ID, 6);
    p.Put(0, 2); // repeat indicator
    p.Put(static_cast<uint32_t>(config.mmsi), 30);
    p.Put(config.atonType, 5);
    PutSixBitText(p, name.data(), 20);
    p.Put(config.positionAccuracy, 1);
    p.Put(static_cast<uint32_t>(config.longitude), 28);
    p.Put(static_cast<uint32_t>(config.latitude), 27);
    p.Put(dims >> 21, 9);
    p.Put(dims >> 12, 9);
    p.Put(dims >> 6, 6);
    p.Put(dims, 6);
    p.Put(config.epfdType, 4);
    p.Put(config.timeStamp, 6);
    p.Put(config.offPosition, 1);
    p.Put(config.atonStatus, 8);
    p.Put(config.raimFlag, 1);
    p.Put(config.virtualFlag, 1);
    p.Put(config.assignedMode, 1);
    p.Put(0, 1); // spare
    PutSixBitText(p, extension.data(), 14);
    p.Put(0, 4); // spare to the byte boundary
    return MSG21_PAYLOAD_BYTES;
}

} // namespace skerry
