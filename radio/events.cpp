// SPDX-License-Identifier: MIT
#include "radio/events.h"

#include "kernel/station.h"

#include <algorithm>
#include <array>

namespace skerry {

namespace {

// statusBit 1..8 selects bit 0..7; 0 and 9..15 set nothing.
constexpr std::array<uint8_t, 16> STATUS_BIT_MASKS = {0,   1, 2, 4, 8, 16, 32, 64,
                                                      128, 0, 0, 0, 0, 0,  0,  0};

constexpr double VOLTS_PER_COUNT = 0.0196078431372549; // 1/51

constexpr uint8_t TRACE_LEVEL = 3;
constexpr uint8_t TRACE_EVALUATION = 1;
constexpr uint8_t TRACE_INTERROGATION = 2;

// Divisors of 9600, 4800 and 2400 baud; every code but 1 and 2 runs at 2400.
constexpr uint8_t DIVISOR_9600 = 191;
constexpr uint8_t DIVISOR_4800 = 47;
constexpr uint8_t DIVISOR_2400 = 95;

enum Condition : uint8_t {
    GREATER = 1,
    LESS = 2,
    BETWEEN = 3,
    OUTSIDE = 4,
    STATUS_HIGH = 5,
    STATUS_LOW = 6,
};

uint8_t StatusMask(uint8_t statusBit) {
    return statusBit < STATUS_BIT_MASKS.size() ? STATUS_BIT_MASKS[statusBit] : 0;
}

bool IsInterrogation(const EventDefinition& e) {
    return e.condition == INTERROGATION_CONDITION;
}

uint8_t BaudDivisor(uint8_t input) {
    switch (input >> 4) {
    case 2:
        return DIVISOR_9600;
    case 1:
        return DIVISOR_4800;
    default:
        return DIVISOR_2400;
    }
}

void Trace(Station& st, uint8_t kind, uint8_t step, uint8_t event, uint8_t flags) {
    if (st.debugLevel != TRACE_LEVEL) {
        return;
    }
    SentenceOutBuffer& out = st.sentenceOut;
    out.length =
        BuildBitReportSentence(out.text.data(), TRACE_LEVEL, TRACE_LEVEL, kind, step, event, flags);
    st.host->PpWrite(reinterpret_cast<const uint8_t*>(out.text.data()), out.length);
}

void RefreshWorkingValue(Station& st, uint8_t index, uint8_t channel) {
    EventState& ev = st.events;
    if (channel >= 1 && channel <= 4) {
        ev.lastVoltage = static_cast<double>(st.regs.AdcInputs[channel - 1]) * VOLTS_PER_COUNT;
    } else if (channel >= 5 && channel <= 8) {
        ev.lastDigital = static_cast<uint8_t>(st.regs.StatusInputs & (1u << (channel - 5)));
    } else if (channel == REPLY_CHANNEL) {
        ev.lastReply = ev.ReplyFlags[index];
    }
}

bool Fires(const EventState& ev, const EventDefinition& e) {
    const double v = ev.lastVoltage;
    switch (e.condition) {
    case GREATER:
        return v > e.threshold1.AsDouble();
    case LESS:
        return v < e.threshold1.AsDouble();
    case BETWEEN:
        return e.threshold1.AsDouble() < v && v < e.threshold2.AsDouble();
    case OUTSIDE:
        return v < e.threshold1.AsDouble() || v > e.threshold2.AsDouble();
    case STATUS_HIGH:
        return ev.lastDigital != 0;
    case STATUS_LOW:
        return ev.lastDigital == 0;
    case INTERROGATION_CONDITION:
        return ev.lastReply != 0;
    default:
        return false;
    }
}

void BeginScan(Station& st, TaskSlot& slot) {
    st.config.atonStatus = 0;
    st.events.ReplyFlags.fill(0);
    Trace(st, TRACE_EVALUATION, 0, slot.msgArg, 0);
    slot.msgArg = 0;
    slot.msgCode = 1;
}

void Interrogate(Station& st, TaskSlot& slot) {
    const uint8_t step = slot.msgCode;
    const uint8_t index = slot.msgArg;
    if (index < EVENT_COUNT) {
        const EventDefinition& e = st.config.events[index];
        if (IsInterrogation(e)) {
            st.regs.AuxBaudDivisor() = BaudDivisor(e.input);
            st.events.ReplyWindow.fill(0);
            st.host->PpWrite(e.threshold1.bytes.data(), REPLY_LENGTH);
        }
    }
    Trace(st, TRACE_INTERROGATION, step, index, st.config.atonStatus);
    slot.msgCode = static_cast<uint8_t>(step + 1);
    // The simulated device answers at once.
    std::array<uint8_t, REPLY_TEXT_BYTES> reply{};
    const std::size_t length = std::min(st.host->ReadReplyText(reply), reply.size());
    ReceiveReplyBytes(st, std::span<const uint8_t>(reply.data(), length));
}

void Evaluate(Station& st, TaskSlot& slot) {
    const uint8_t step = slot.msgCode;
    const uint8_t index = slot.msgArg;
    st.config.atonStatus |= EvaluateEvent(st, index);
    Trace(st, TRACE_EVALUATION, step, index, st.config.atonStatus);
    slot.msgCode = static_cast<uint8_t>(step + 1);
    slot.msgArg = static_cast<uint8_t>(index + 1);
}

void FinishScan(Station& st, TaskSlot& slot) {
    st.host->ShowAtonStatus(st.config.atonStatus);
    slot.msgCode = 0;
    // The next scan's first run comes on the first task tick after it is armed.
    slot.countdown = 1;
    TaskDisarm(st, TASK_EVENTS);
}

} // namespace

void TaskEvents(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    ApplyPanelInputs(st, st.host->ReadPanelInputs());
    const uint8_t step = slot.msgCode;
    if (step == 0) {
        BeginScan(st, slot);
    } else if (step >= EVENT_SCAN_LAST_STEP) {
        FinishScan(st, slot);
    } else if (step % 2 == 1) {
        Interrogate(st, slot);
    } else {
        Evaluate(st, slot);
    }
}

uint8_t EvaluateEvent(Station& st, uint8_t index) {
    if (index >= EVENT_COUNT) {
        return 0;
    }
    const EventDefinition& e = st.config.events[index];
    RefreshWorkingValue(st, index, e.input & 0x0F);
    if (Fires(st.events, e)) {
        return StatusMask(e.statusBit);
    }
    st.host->ShowEventSelector(index);
    return 0;
}

void ReplyByteReceived(Station& st) {
    InterruptEntry(st); // the interrogation port's receive interrupt
    EventState& ev = st.events;
    std::copy(ev.ReplyWindow.begin() + 1, ev.ReplyWindow.end(), ev.ReplyWindow.begin());
    ev.ReplyWindow.back() = st.regs.AuxRxData();
    for (uint8_t i = 0; i < EVENT_COUNT; ++i) {
        const EventDefinition& e = st.config.events[i];
        if (!IsInterrogation(e) || ev.ReplyFlags[i] != 0) {
            continue;
        }
        if (std::equal(ev.ReplyWindow.begin(), ev.ReplyWindow.end(), e.threshold2.bytes.begin())) {
            ev.ReplyFlags[i] = 1;
            return;
        }
    }
}

void ApplyPanelInputs(Station& st, const PanelInputs& inputs) {
    st.regs.AdcInputs = inputs.adc;
    st.regs.StatusInputs = static_cast<uint8_t>((st.regs.StatusInputs & ~inputs.statusMask) |
                                                (inputs.status & inputs.statusMask));
}

void ReceiveReplyBytes(Station& st, std::span<const uint8_t> reply) {
    for (const uint8_t byte : reply) {
        st.regs.AuxRxData() = byte;
        ReplyByteReceived(st);
    }
}

} // namespace skerry
