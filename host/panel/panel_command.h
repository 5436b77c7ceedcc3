// SPDX-License-Identifier: MIT
// The operator's clicks on the panel. Called from a window or control thread:
// everything that touches the station is handed to the processor thread.
#pragma once

namespace skerry {

class HostInbox;
class PanelModel;

// Acts on the event selectors (show that event's definition) and "Scan"
// (start an event scan). Returns false for any other control: displays and
// unknown numbers change nothing.
bool PanelCommand(HostInbox& inbox, PanelModel& panel, int command);

} // namespace skerry
