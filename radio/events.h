// Event inputs and interrogation (task 8): analogue, digital and RS232-reply
// conditions that set the AtoN status bits.
#pragma once

#include <array>
#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

struct EventState {
    std::array<uint8_t, 8> ReplyFlags;
    std::array<uint8_t, 5> ReplyWindow; // oldest first
    double lastVoltage;
    uint8_t lastDigital;
    uint8_t lastReply;
};

void TaskEvents(Station& st, TaskSlot& slot);
uint8_t EvaluateEvent(Station& st, uint8_t index);
void ReplyByteReceived(Station& st);

} // namespace skerry
