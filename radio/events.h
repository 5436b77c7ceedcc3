// SPDX-License-Identifier: MIT
// Event inputs and interrogation (task 8): analogue, digital and RS232-reply
// conditions that set the AtoN status bits, one scan step per run.
#pragma once

#include "kernel/host.h"
#include "kernel/station_config.h"

#include <array>
#include <cstdint>
#include <span>

namespace skerry {

struct Station;
struct TaskSlot;

inline constexpr uint8_t REPLY_LENGTH = 5;
inline constexpr uint8_t INTERROGATION_CONDITION = 9;
inline constexpr uint8_t REPLY_CHANNEL = 9;
inline constexpr uint8_t EVENT_SCAN_LAST_STEP = 17;

struct EventState {
    std::array<uint8_t, EVENT_COUNT> ReplyFlags;
    std::array<uint8_t, REPLY_LENGTH> ReplyWindow; // oldest first
    // The last value of each kind: a condition reads its own kind, whatever
    // channel refreshed it last.
    double lastVoltage;
    uint8_t lastDigital;
    uint8_t lastReply;
};

void TaskEvents(Station& st, TaskSlot& slot);
uint8_t EvaluateEvent(Station& st, uint8_t index);
void ReplyByteReceived(Station& st);
// The event task's view of the panel: the readings and the status inputs.
void ApplyPanelInputs(Station& st, const PanelInputs& inputs);
// The interrogated device's answer, one byte at a time through the receive interrupt.
void ReceiveReplyBytes(Station& st, std::span<const uint8_t> reply);

} // namespace skerry
