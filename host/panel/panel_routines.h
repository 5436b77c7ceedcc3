// SPDX-License-Identifier: MIT
// The panel routines the firmware calls, written once on the panel model.
#pragma once

#include "kernel/host.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace skerry {

class PanelModel;
struct StationConfig;

// Schedule list (1246) and reference position (1239-1243).
void ShowSchedule(PanelModel& panel, const StationConfig& config);
void ShowReferencePosition(PanelModel& panel, const StationConfig& config);

// Event inputs and the event-definition group.
PanelInputs ReadPanelInputs(PanelModel& panel);
std::size_t ReadReplyText(PanelModel& panel, std::span<uint8_t, REPLY_TEXT_BYTES> reply);
void ShowAtonStatus(PanelModel& panel, uint8_t atonStatus);
void ShowEventSelector(PanelModel& panel, uint8_t eventIndex);
void ShowEventDefinition(PanelModel& panel, const StationConfig& config, uint8_t eventIndex);

} // namespace skerry
