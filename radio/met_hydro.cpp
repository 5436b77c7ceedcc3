#include "radio/met_hydro.h"

#include "kernel/station.h"

namespace skerry {

void MetHydroInit(Station& st) { st.metHydro = MetHydroRecord{}; }

} // namespace skerry
