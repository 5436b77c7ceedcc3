#include "host/panel_model.h"
#include "host/panel_routines.h"
#include "kernel/station_config.h"

namespace skerry {

// Filled in by the panel-model work.
void ShowSchedule(PanelModel&, const StationConfig&) {}
void ShowReferencePosition(PanelModel&, const StationConfig&) {}

} // namespace skerry
