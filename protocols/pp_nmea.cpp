// SPDX-License-Identifier: MIT
// The two standard sentences the station accepts from the operator's PC:
// SSD (name and dimensions) and XDR (met/hydro observations).
#include "kernel/station.h"
#include "protocols/pp_sentences.h"

#include <cstring>
#include <type_traits>

namespace skerry {

namespace {

constexpr uint8_t XDR_QUADRUPLE = 4;
constexpr uint16_t AP_OFFSET = 800;

// Observations keep the low-order bits of the parsed number.
template <auto Member> void Store(MetHydroRecord& r, int32_t value) {
    using Field = std::remove_reference_t<decltype(r.*Member)>;
    r.*Member = static_cast<Field>(value);
}

// Air pressure goes on the air as hPa above 800.
void StoreAirPressure(MetHydroRecord& r, int32_t value) {
    const uint16_t hPa = static_cast<uint16_t>(value);
    r.AP = hPa >= AP_OFFSET ? static_cast<uint16_t>(hPa - AP_OFFSET) : 0;
}

struct XdrKey {
    char name[6];
    int32_t (*parse)(const char*);
    void (*store)(MetHydroRecord&, int32_t);
};

// In the field order of the met/hydro message; a name is looked for as a
// substring, so "APT" also sets "AP" and "PT".
constexpr XdrKey XDR_KEYS[] = {
    {"AWS", ParseInt, Store<&MetHydroRecord::AWS>},
    {"WGT", ParseInt, Store<&MetHydroRecord::WGT>},
    {"WND", ParseInt, Store<&MetHydroRecord::WND>},
    {"WGD", ParseInt, Store<&MetHydroRecord::WGD>},
    {"AT", ParseTenths, Store<&MetHydroRecord::AT>},
    {"RH", ParseInt, Store<&MetHydroRecord::RH>},
    {"DP", ParseTenths, Store<&MetHydroRecord::DP>},
    {"AP", ParseInt, StoreAirPressure},
    {"APT", ParseInt, Store<&MetHydroRecord::APT>},
    {"HV", ParseTenths, Store<&MetHydroRecord::HV>},
    {"WLIT", ParseTenths, Store<&MetHydroRecord::WLIT>},
    {"WLT", ParseInt, Store<&MetHydroRecord::WLT>},
    {"SCS", ParseTenths, Store<&MetHydroRecord::SCS>},
    {"SCD", ParseTenths, Store<&MetHydroRecord::SCD>},
    {"CS2", ParseTenths, Store<&MetHydroRecord::CS2>},
    {"CD2", ParseInt, Store<&MetHydroRecord::CD2>},
    {"CML2", ParseInt, Store<&MetHydroRecord::CML2>},
    {"CS3", ParseTenths, Store<&MetHydroRecord::CS3>},
    {"CD3", ParseInt, Store<&MetHydroRecord::CD3>},
    {"CML3", ParseInt, Store<&MetHydroRecord::CML3>},
    {"SWH", ParseTenths, Store<&MetHydroRecord::SWH>},
    {"WP", ParseInt, Store<&MetHydroRecord::WP>},
    {"WVD", ParseInt, Store<&MetHydroRecord::WVD>},
    {"SH", ParseTenths, Store<&MetHydroRecord::SH>},
    {"SP", ParseInt, Store<&MetHydroRecord::SP>},
    {"SD", ParseInt, Store<&MetHydroRecord::SD>},
    {"SS", ParseInt, Store<&MetHydroRecord::SS>},
    {"WT", ParseTenths, Store<&MetHydroRecord::WT>},
    {"PT", ParseInt, Store<&MetHydroRecord::PT>},
    {"SAL", ParseTenths, Store<&MetHydroRecord::SAL>},
    {"ICE", ParseInt, Store<&MetHydroRecord::ICE>},
};
static_assert(std::size(XDR_KEYS) == 31);

void StoreObservation(Station& st, const char* name, const char* value) {
    for (const XdrKey& key : XDR_KEYS) {
        if (std::strstr(name, key.name) != nullptr) {
            key.store(st.metHydro, key.parse(value));
        }
    }
}

} // namespace

void PpActOnSsd(Station& st) {
    StationConfig& c = st.config;
    CopyField(c.name.data(), PpField(st, 2), 20);
    c.dimA = ParseU16(PpField(st, 3));
    c.dimB = ParseU16(PpField(st, 4));
    c.dimC = ParseU8(PpField(st, 5));
    c.dimD = ParseU8(PpField(st, 6));
    TaskMakeReady(st, TASK_REPORT_ASSEMBLY); // the report fields are rebuilt from these
}

void PpActOnXdr(Station& st) {
    const uint8_t n = PpFieldCount(st);
    for (uint8_t i = XDR_QUADRUPLE; i < n; i = static_cast<uint8_t>(i + XDR_QUADRUPLE)) {
        StoreObservation(st, PpField(st, i), PpField(st, i - 2));
    }
}

} // namespace skerry
