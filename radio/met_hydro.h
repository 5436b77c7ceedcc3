// The meteorological and hydrological observation record and its message 8 encoder.
#pragma once

#include <cstdint>

namespace skerry {

struct Station;

// Field order and widths are those of the observation message; the record is
// refined by the met/hydro work.
struct MetHydroRecord {
    uint16_t appId;
    uint32_t mmsi;
    int32_t latitude;  // 1/1000 minute
    int32_t longitude; // 1/1000 minute
    uint16_t utcTime;
};

void MetHydroInit(Station& st);

} // namespace skerry
