// SPDX-License-Identifier: MIT
#include "radio/met_hydro.h"

#include "kernel/station.h"
#include "radio/bit_packer.h"

namespace skerry {

namespace {

constexpr uint8_t MSG8_ID = 8;

void PutHeader(BitPacker& p, const MetHydroRecord& r) {
    p.Put(MSG8_ID, 6);
    p.Put(0, 2); // repeat indicator
    p.Put(r.mmsi, 30);
    p.Put(0, 2); // spare
    p.Put(r.appId >> 6, 10);
    p.Put(r.appId, 6);
}

// Signed values go out in two's complement within their width: the cast to
// uint32_t keeps exactly those low-order bits.
void PutPositionAndTime(BitPacker& p, const MetHydroRecord& r) {
    p.Put(static_cast<uint32_t>(r.latitude), 24);
    p.Put(static_cast<uint32_t>(r.longitude), 25);
    p.Put(r.utcTime >> 11, 5);
    p.Put(r.utcTime >> 6, 5);
    p.Put(r.utcTime, 6);
}

void PutWeather(BitPacker& p, const MetHydroRecord& r) {
    p.Put(r.AWS, 7);
    p.Put(r.WGT, 7);
    p.Put(r.WND, 9);
    p.Put(r.WGD, 9);
    p.Put(static_cast<uint16_t>(r.AT), 11);
    p.Put(r.RH, 7);
    p.Put(static_cast<uint16_t>(r.DP), 10);
    p.Put(r.AP, 9);
    p.Put(r.APT, 2);
    p.Put(r.HV, 8);
}

void PutWaterAndCurrents(BitPacker& p, const MetHydroRecord& r) {
    p.Put(static_cast<uint16_t>(r.WLIT), 9);
    p.Put(r.WLT, 2);
    p.Put(r.SCS, 8);
    p.Put(r.SCD, 9);
    p.Put(r.CS2, 8);
    p.Put(r.CD2, 9);
    p.Put(r.CML2, 5);
    p.Put(r.CS3, 8);
    p.Put(r.CD3, 9);
    p.Put(r.CML3, 5);
}

void PutSeaState(BitPacker& p, const MetHydroRecord& r) {
    p.Put(r.SWH, 8);
    p.Put(r.WP, 6);
    p.Put(r.WVD, 9);
    p.Put(r.SH, 8);
    p.Put(r.SP, 6);
    p.Put(r.SD, 9);
    p.Put(r.SS, 4);
    p.Put(static_cast<uint16_t>(r.WT), 10);
    p.Put(r.PT, 3);
    p.Put(r.SAL, 9);
    p.Put(r.ICE, 2);
    p.Put(0, 6); // spare
}

} // namespace

void MetHydroInit(Station& st) {
    st.metHydro = MetHydroRecord{};
}

uint8_t EncodeMsg8(std::span<uint8_t, MSG8_PAYLOAD_BYTES> payload, MetHydroRecord& record) {
    record.appId = MET_HYDRO_APP_ID;
    BitPacker p(payload);
    PutHeader(p, record);
    PutPositionAndTime(p, record);
    PutWeather(p, record);
    PutWaterAndCurrents(p, record);
    PutSeaState(p, record);
    return MSG8_PAYLOAD_BYTES;
}

} // namespace skerry
