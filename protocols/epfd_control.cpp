// SPDX-License-Identifier: MIT
// Power and initialisation of the position receiver: the power steps, the
// cold sequence that hunts the receiver's bit rate and the short wake-up.
// The receiver never answers, so every sequence runs blind, one step a period.
#include "protocols/epfd_link.h"

#include "kernel/station.h"

namespace skerry {

namespace {

constexpr uint8_t COLD_LAST_STEP = 24;

constexpr uint8_t BIT0 = 0x01;
constexpr uint8_t BIT1 = 0x02;
constexpr uint8_t BIT2 = 0x04;
constexpr uint8_t BIT3 = 0x08;
constexpr uint8_t BIT5 = 0x20;

void Clear(uint8_t& reg, uint8_t bits) {
    reg = static_cast<uint8_t>(reg & ~bits);
}

enum class ColdAction : uint8_t { None, PowerOn, Channel, Binary, Command, End };

struct ColdStep {
    ColdAction action;
    uint32_t baud;       // Channel steps
    const char* command; // Command steps
    const char* trace;
};

// The two blanks in front of "$PSRF100" belong to the command.
constexpr const char* SET_NMEA_COMMAND = "  $PSRF100,1,4800,8,1,0";

constexpr std::array<ColdStep, COLD_LAST_STEP + 1> COLD_STEPS = {{
    {ColdAction::PowerOn, 0, nullptr, "EPFD_CB_POWER_ON"},
    {ColdAction::None, 0, nullptr, "EPFD_CB_INITIALIZATION"},
    {ColdAction::Channel, 38400, nullptr, "EPFD_CB_SET_BINARY_BAUD_RATE 38400"},
    {ColdAction::Binary, 0, nullptr, "EPFD_CB_SET_BINARY_STRINGS 38400"},
    {ColdAction::Channel, 19200, nullptr, "EPFD_CB_SET_BINARY_BAUD_RATE 19200"},
    {ColdAction::Binary, 0, nullptr, "EPFD_CB_SET_BINARY_STRINGS 19200"},
    {ColdAction::Channel, 9600, nullptr, "EPFD_CB_SET_BINARY_BAUD_RATE 9600"},
    {ColdAction::Binary, 0, nullptr, "EPFD_CB_SET_BINARY_STRINGS 9600"},
    {ColdAction::Channel, 4800, nullptr, "EPFD_CB_SET_BINARY_BAUD_RATE 4800"},
    {ColdAction::Binary, 0, nullptr, "EPFD_CB_SET_BINARY_STRINGS 4800"},
    {ColdAction::Channel, 38400, nullptr, "EPFD_CB_SET_NMEA_BAUD_RATE 38400"},
    {ColdAction::Command, 0, SET_NMEA_COMMAND, "EPFD_CB_SET_NMEA_STRINGS 38400"},
    {ColdAction::Channel, 19200, nullptr, "EPFD_CB_SET_BINARY_BAUD_RATE 19200"},
    {ColdAction::Command, 0, SET_NMEA_COMMAND, "EPFD_CB_SET_NMEA_STRINGS 19200"},
    {ColdAction::Channel, 9600, nullptr, "EPFD_CB_SET_BINARY_BAUD_RATE 9600"},
    {ColdAction::Command, 0, SET_NMEA_COMMAND, "EPFD_CB_SET_NMEA_STRINGS 9600"},
    {ColdAction::Channel, 4800, nullptr, "EPFD_CB_SET_NMEA_BAUD_RATE 4800"},
    {ColdAction::Command, 0, SET_NMEA_COMMAND, "EPFD_CB_SET_NMEA_STRINGS 4800"},
    {ColdAction::Command, 0, "$PSRF102,4800,8,1,0", "EPFD_CB_SET_DGPS_PORT"},
    {ColdAction::Command, 0, "$PSRF103,01,00,00,01", "EPFD_CB_SET_NO_GLL_STRINGS"},
    {ColdAction::Command, 0, "$PSRF103,02,00,00,01", "EPFD_CB_SET_NO_GSA_STRINGS"},
    {ColdAction::Command, 0, "$PSRF103,03,00,00,01", "EPFD_CB_SET_NO_GSV_STRINGS"},
    {ColdAction::Command, 0, "$PSRF103,04,00,00,01", "EPFD_CB_SET_NO_RMC_STRINGS"},
    {ColdAction::Command, 0, "$PSRF103,05,00,00,01", "EPFD_CB_SET_NO_VTG_STRINGS"},
    {ColdAction::End, 0, nullptr, "EPFD_CB_TERMINATE_INITIALISATION"},
}};

void Trace(Station& st, const char* text) {
    EmitTrace(st, 2, 2, text);
}

// The countdown of 1 makes the next arming count the task at the first tick.
void EndSequence(Station& st, TaskSlot& slot) {
    slot.countdown = 1;
    TaskDisarm(st, TASK_EPFD_CONTROL);
}

void SetModeFromWord(Station& st, const TaskSlot& slot) {
    st.slotClock.mode = static_cast<uint8_t>(slot.msgWord & 0xFF);
}

void PowerOffStep(Station& st, TaskSlot& slot) {
    Trace(st, "EPFD_POWER_OFF");
    EpfdPowerOff(st);
    EndSequence(st, slot);
    SetModeFromWord(st, slot);
}

void ColdStartStep(Station& st, TaskSlot& slot) {
    if (slot.msgArg > COLD_LAST_STEP) {
        EndSequence(st, slot); // not a step of this sequence
        return;
    }
    const ColdStep& step = COLD_STEPS[slot.msgArg];
    switch (step.action) {
    case ColdAction::None:
        Trace(st, step.trace);
        break;
    case ColdAction::PowerOn:
        EpfdPowerOn(st);
        Trace(st, step.trace);
        break;
    case ColdAction::Channel:
        EpfdChannelInit(st, 3, 1, step.baud);
        Trace(st, step.trace);
        break;
    case ColdAction::Binary:
        Trace(st, step.trace);
        EpfdSendBinary(st, SwitchToNmeaMessage.data(), SwitchToNmeaMessage.size());
        break;
    case ColdAction::Command:
        Trace(st, step.trace);
        SendChecksummedCommand(st, step.command);
        break;
    case ColdAction::End:
        Trace(st, step.trace);
        EndSequence(st, slot);
        return; // the step stays at its last value and the mode is left alone
    }
    ++slot.msgArg;
}

void WakeUpStep(Station& st, TaskSlot& slot) {
    switch (slot.msgArg) {
    case EPFD_WAKE_FIRST_STEP:
        TaskPost(st, TASK_EVENTS, 0, 0, 0);
        TaskArm(st, TASK_EVENTS);
        // A receiver that is on already is left on and the sequence goes on.
        // A wake slot comes round twice when the first fix pulls a clock that
        // ran ahead while the receiver was off back to UTC; a wake-up that
        // stopped here would never set its mode, and the station would not
        // transmit again.
        if (st.epfd.powered == 0) {
            EpfdPowerOn(st);
            Trace(st, "EPFD_WB_POWER_ON");
        }
        slot.msgArg = 26;
        return;
    case 26:
        Trace(st, "EPFD_WB_INITIALIZATION");
        slot.msgArg = 27;
        return;
    case 27:
        Trace(st, "EPFD_WB_SET_NMEA_STRINGS");
        SendChecksummedCommand(st, "$PSRF100,1,4800,8,1,0");
        slot.msgArg = 28;
        return;
    case 28:
        Trace(st, "EPFD_WB_TERMINATE_INITIALISATION");
        EndSequence(st, slot);
        SetModeFromWord(st, slot);
        return;
    default:
        EndSequence(st, slot); // not a step of this sequence
        return;
    }
}

} // namespace

void EpfdPowerOn(Station& st) {
    RegisterFile& r = st.regs;
    r.IoReg1 |= BIT5;
    st.host->PanelSetEpfdPower(true);

    r.IoReg2 |= BIT3;
    r.SetLatchStrobe();
    Clear(r.IoReg5, BIT1 | BIT2);
    r.IoReg6 |= BIT2;

    Clear(r.ControlPort, BIT2);
    r.ClearLatchStrobe();
    Clear(r.ControlPort, BIT3); // supply on
    r.PulseLatchStrobe();

    Clear(r.IoReg7, BIT2);
    r.PulseLatchStrobe();
    r.IoReg4 = 0x33;

    Clear(r.IoReg1, BIT0 | BIT1);
    st.epfd.powered = 1;
}

void EpfdPowerOff(Station& st) {
    RegisterFile& r = st.regs;
    Clear(r.IoReg1, BIT5);
    st.host->PanelSetEpfdPower(false);
    st.host->PanelSetFix(0);

    r.ControlPort |= EPFD_SUPPLY_BITS; // supply off
    r.SetLatchStrobe();
    Clear(r.IoReg2, BIT3);
    r.ClearLatchStrobe();

    Clear(r.IoReg3, BIT1);
    r.IoReg5 |= BIT1 | BIT2;
    r.PulseLatchStrobe();
    Clear(r.IoReg3, BIT2);
    Clear(r.IoReg6, BIT1 | BIT2);
    r.IoReg4 = 0x3F;

    Clear(r.IoReg1, BIT0 | BIT1 | BIT2 | BIT3);
    st.epfdFixQuality = 0;
    st.epfd.powered = 0;
}

void EpfdRequestPowerOff(Station& st) {
    TaskPost(st, TASK_EPFD_CONTROL, EPFD_CODE_POWER_OFF, SUSPEND_MODE, 0);
    TaskMakeReady(st, TASK_EPFD_CONTROL);
}

void EpfdRequestWakeUp(Station& st, uint8_t endMode) {
    TaskPost(st, TASK_EPFD_CONTROL, EPFD_CODE_WAKE_UP, endMode, EPFD_WAKE_FIRST_STEP);
    TaskArm(st, TASK_EPFD_CONTROL);
}

void TaskEpfdControl(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    switch (slot.msgCode) {
    case EPFD_CODE_POWER_OFF:
        PowerOffStep(st, slot);
        return;
    case EPFD_CODE_COLD_START:
        ColdStartStep(st, slot);
        return;
    case EPFD_CODE_WAKE_UP:
        WakeUpStep(st, slot);
        return;
    default:
        return;
    }
}

} // namespace skerry
