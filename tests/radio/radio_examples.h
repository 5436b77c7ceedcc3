// SPDX-License-Identifier: MIT
// The worked station of the radio tests: the AtoN "NORTH PIER LIGHT" at
// 51 30.1234 N, 1 02.5000 W, and its met/hydro observations.
#pragma once

#include "kernel/station.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace skerry::test {

inline constexpr std::array<uint8_t, 45> EXAMPLE_MSG21 = {
    0x54, 0xEC, 0x98, 0x50, 0x08, 0x67, 0x1E, 0x92, 0x84, 0x40, 0x81, 0x22, 0xA5, 0x01, 0x84,
    0x8E, 0x42, 0x80, 0x00, 0x00, 0x1F, 0xF6, 0x76, 0x98, 0x3A, 0xF0, 0x7E, 0x40, 0xA0, 0x28,
    0x61, 0x0C, 0xC0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

inline constexpr std::array<uint8_t, 44> EXAMPLE_MSG8 = {
    0x20, 0xEC, 0x98, 0x50, 0x08, 0x00, 0x43, 0x2F, 0x26, 0xCB, 0xFF, 0x85, 0xEE, 0x51, 0xD1,
    0x8C, 0x25, 0x0E, 0x8C, 0x7D, 0xDA, 0xBE, 0x23, 0x55, 0x64, 0x07, 0x81, 0x85, 0xA0, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x0F, 0x19, 0xE0, 0x14, 0x4B, 0xE9, 0x05, 0x51, 0x5E, 0x00};

inline constexpr int32_t EXAMPLE_MMSI = 992351234;

inline void SetFix(Station& st, uint16_t latDeg, uint16_t latMin, uint16_t latFrac, char ns,
                   uint16_t lonDeg, uint16_t lonMin, uint16_t lonFrac, char ew) {
    EpfdFix& f = st.epfdFix;
    f.latDegrees = latDeg;
    f.latMinutes = latMin;
    f.latFraction = latFrac;
    f.latHemisphere = ns;
    f.lonDegrees = lonDeg;
    f.lonMinutes = lonMin;
    f.lonFraction = lonFrac;
    f.lonHemisphere = ew;
}

// Configuration and fix of the message 21 example; task 4 still has to run.
inline void SetUpExampleAton(Station& st) {
    StationConfig& c = st.config;
    c.mmsi = EXAMPLE_MMSI;
    c.atonType = 3;
    c.name = {};
    std::memcpy(c.name.data(), "NORTH PIER LIGHT", 16);
    c.nameExtension = {};
    c.dimA = 10;
    c.dimB = 5;
    c.dimC = 3;
    c.dimD = 2;
    c.epfdType = 1;
    c.timeStamp = 38;
    c.offPosition = 0;
    c.atonStatus = 0;
    SetFix(st, 51, 30, 1234, 'N', 1, 2, 5000, 'W');
    st.epfdFixQuality = 2;
    st.epfdFix.utcDay = 20;
    st.epfdFix.utcHour = 14;
    st.epfdFix.utcMinute = 35;
}

// The observations of the message 8 example (header as task 4 leaves it).
inline void SetUpExampleMetHydro(MetHydroRecord& r) {
    r = MetHydroRecord{};
    r.mmsi = EXAMPLE_MMSI;
    r.latitude = 3090123;
    r.longitude = -62500;
    r.utcTime = 20 * 2048 + 14 * 64 + 35;
    r.AWS = 12;
    r.WGT = 18;
    r.WND = 270;
    r.WGD = 280;
    r.AT = -35;
    r.RH = 85;
    r.DP = -60;
    r.AP = 213;
    r.APT = 1;
    r.HV = 100;
    r.WLIT = 15;
    r.SCS = 12;
    r.SCD = 90;
    r.SWH = 15;
    r.WP = 6;
    r.WVD = 240;
    r.SH = 10;
    r.SP = 9;
    r.SD = 250;
    r.SS = 4;
    r.WT = 85;
    r.SAL = 350;
}

// Reads `width` bits starting at payload bit `first` (bit 0 = MSB of byte 0).
inline uint32_t PayloadBits(const uint8_t* payload, unsigned first, unsigned width) {
    uint32_t v = 0;
    for (unsigned i = first; i < first + width; ++i) {
        v = (v << 1) | ((unsigned{payload[i / 8]} >> (7 - i % 8)) & 1u);
    }
    return v;
}

// An independent receiver of the line: undo NRZI, find the flags, remove the
// stuffed zeros and regroup the bits LSB first. Returns the bytes between the
// flags (message and FCS), or nothing if no closed frame is found.
inline std::vector<uint8_t> DecodeHdlcFrame(const uint8_t* levels, unsigned count) {
    std::vector<uint8_t> line;
    uint8_t previous = 0;
    for (unsigned i = 0; i < count; ++i) {
        line.push_back(levels[i] == previous ? 1 : 0);
        previous = levels[i];
    }
    std::string s;
    for (uint8_t b : line) {
        s.push_back(static_cast<char>('0' + b));
    }
    const std::size_t start = s.find("01111110");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = s.find("01111110", start + 8);
    if (end == std::string::npos) {
        return {};
    }
    std::vector<uint8_t> data;
    int ones = 0;
    for (std::size_t i = start + 8; i < end; ++i) {
        const uint8_t b = line[i];
        if (ones == 5) {
            ones = 0;
            if (b == 0) {
                continue; // a stuffed zero
            }
        }
        ones = b != 0 ? ones + 1 : 0;
        data.push_back(b);
    }
    std::vector<uint8_t> bytes(data.size() / 8, 0);
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        for (std::size_t k = 0; k < 8; ++k) {
            bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (data[i + k] << k));
        }
    }
    return bytes;
}

} // namespace skerry::test
