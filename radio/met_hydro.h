// SPDX-License-Identifier: MIT
// The meteorological and hydrological observation record and its message 8 encoder.
#pragma once

#include <cstdint>
#include <span>

namespace skerry {

struct Station;

// Field order is the order of the observation message; each observation is
// the integer that goes on the air, of which the encoder sends the low bits.
struct MetHydroRecord {
    uint16_t appId; // DAC * 64 + FI
    uint32_t mmsi;
    int32_t latitude;  // 1/1000 minute, north positive
    int32_t longitude; // 1/1000 minute, east positive
    uint16_t utcTime;  // day << 11 | hour << 6 | minute
    uint8_t AWS;
    uint8_t WGT;
    uint16_t WND;
    uint16_t WGD;
    int16_t AT;
    uint8_t RH;
    int16_t DP;
    uint16_t AP;
    uint8_t APT;
    uint8_t HV;
    int16_t WLIT;
    uint8_t WLT;
    uint8_t SCS;
    uint16_t SCD;
    uint8_t CS2;
    uint16_t CD2;
    uint8_t CML2;
    uint8_t CS3;
    uint16_t CD3;
    uint8_t CML3;
    uint8_t SWH;
    uint8_t WP;
    uint16_t WVD;
    uint8_t SH;
    uint8_t SP;
    uint16_t SD;
    uint8_t SS;
    int16_t WT;
    uint8_t PT;
    uint16_t SAL;
    uint8_t ICE;
};

inline constexpr uint8_t MSG8_PAYLOAD_BYTES = 44;
inline constexpr uint16_t MET_HYDRO_DAC = 1;
inline constexpr uint16_t MET_HYDRO_FI = 3;
inline constexpr uint16_t MET_HYDRO_APP_ID = MET_HYDRO_DAC * 64 + MET_HYDRO_FI; // 0x0043

void MetHydroInit(Station& st);

// Packs the record into the 352-bit binary broadcast; stamps record.appId.
// Returns the payload length in bytes, always 44.
uint8_t EncodeMsg8(std::span<uint8_t, MSG8_PAYLOAD_BYTES> payload, MetHydroRecord& record);

} // namespace skerry
