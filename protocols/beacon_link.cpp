// SPDX-License-Identifier: MIT
// The beacon receiver: open-loop power control, the sentence collector that
// traces what the receiver says, and the transmit-queue drain. No receiver is
// attached in the simulator, so only the power steps show.
#include "protocols/beacon_link.h"

#include "kernel/station.h"

namespace skerry {

namespace {

constexpr uint8_t BIT4 = 0x10;
constexpr uint8_t BIT6 = 0x40;
constexpr uint8_t BIT7 = 0x80;

constexpr uint8_t BEACON_TEXT_CHARS = 100;

constexpr char SEARCH_DUMP_REQUEST[] = "$PCSI,3\r\n";

void Clear(uint8_t& reg, uint8_t bits) {
    reg = static_cast<uint8_t>(reg & ~bits);
}

void Trace(Station& st, const char* text) {
    EmitTrace(st, 1, 2, text);
}

void BeaconPowerOff(Station& st) {
    RegisterFile& r = st.regs;
    st.host->PanelSetBeaconPower(false);
    r.ControlPort |= BEACON_SUPPLY_BITS; // supply off
    Clear(r.IoReg1, BIT4);
    r.SetLatchStrobe();
    r.IoReg5 |= BIT6 | BIT7;
    Clear(r.IoReg6, BIT6 | BIT7);
    Clear(r.IoReg3, BIT6 | BIT7);
    st.beacon.powered = 0;
    r.ClearLatchStrobe();
    r.PulseLatchStrobe();
}

void BeaconPowerOn(Station& st) {
    RegisterFile& r = st.regs;
    st.host->PanelSetBeaconPower(true);
    Clear(r.ControlPort, BEACON_SUPPLY_BITS); // supply on
    r.IoReg1 |= BIT4;
    r.SetLatchStrobe();
    Clear(r.IoReg5, BIT6 | BIT7);
    r.IoReg6 |= BIT6;
    Clear(r.IoReg7, BIT6);
    st.beacon.powered = 1;
    r.ClearLatchStrobe();
    r.PulseLatchStrobe();
    r.PulseLatchStrobe();
}

// An "off" always runs in full, so a stuck supply is switched off again.
void SwitchOff(Station& st) {
    BeaconChannelStop(st);
    BeaconQueueStop(st);
    Trace(st, "BEACON_POWER_OFF");
    BeaconPowerOff(st);
}

void SwitchOn(Station& st) {
    if (st.beacon.powered == 1) {
        return;
    }
    BeaconQueueInit(st);
    BeaconChannelInit(st, 1, 1, 4800);
    Trace(st, "BEACON_POWER_ON");
    BeaconPowerOn(st);
}

void AskSearchDump(Station& st) {
    Trace(st, "BEACON_RECEIVER_SEARCH_DUMP");
    BeaconSend(st, reinterpret_cast<const uint8_t*>(SEARCH_DUMP_REQUEST),
               sizeof SEARCH_DUMP_REQUEST - 1);
}

void TraceCollected(Station& st) {
    BeaconState& b = st.beacon;
    if (st.debugLevel != 1 || b.text[0] == '\0') {
        return;
    }
    for (char& c : b.text) {
        if (c == '\0') {
            break;
        }
        if (c == ',') {
            c = ' ';
        }
    }
    st.sentenceOut.length = BuildStatusSentence(st.sentenceOut.text.data(), 3, 1, 1, b.text.data());
    st.host->PpWrite(reinterpret_cast<const uint8_t*>(st.sentenceOut.text.data()),
                     st.sentenceOut.length);
}

void Collect(BeaconState& b, char c) {
    if (b.index >= BEACON_TEXT_CHARS) {
        b.index = 0;
    }
    b.text[b.index] = c;
    ++b.index;
    b.text[b.index] = '\0';
}

} // namespace

void BeaconRequest(Station& st, uint8_t code) {
    TaskSetCode(st, TASK_BEACON_CONTROL, code);
    TaskMakeReady(st, TASK_BEACON_CONTROL);
}

void TaskBeaconControl(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    switch (slot.msgCode) {
    case BEACON_CODE_OFF:
        SwitchOff(st);
        return;
    case BEACON_CODE_ON:
        SwitchOn(st);
        return;
    case BEACON_CODE_SEARCH_DUMP:
        AskSearchDump(st);
        return;
    default:
        return;
    }
}

void TaskBeaconRx(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    BeaconState& b = st.beacon;
    uint8_t byte = 0;
    while (st.beaconChannel.rx.Get(byte)) {
        const char c = static_cast<char>(byte);
        if (c == '\n') {
            continue;
        }
        if (c == '$') {
            b.index = 0;
            b.text[0] = '\0';
        } else if (c == '\r') {
            TraceCollected(st);
        } else {
            Collect(b, c);
        }
    }
}

void TaskBeaconTx(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    uint8_t byte = 0;
    while (st.beaconQueue.rx.Get(byte)) {
        BeaconSendByte(st, &byte);
    }
}

} // namespace skerry
