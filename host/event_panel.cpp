#include "host/panel_model.h"
#include "host/panel_routines.h"
#include "kernel/station.h"

namespace skerry {

// Filled in by the event-input work.
void ReadPanelInputs(PanelModel&, Station&) {}
void FeedReplyText(PanelModel&, Station&) {}
void ShowAtonStatus(PanelModel&, uint8_t) {}
void ShowEventSelector(PanelModel&, uint8_t) {}
void ShowEventDefinition(PanelModel&, const StationConfig&, uint8_t) {}

} // namespace skerry
