// SPDX-License-Identifier: MIT
#include "protocols/command.h"

#include "kernel/hex_digits.h"
#include "kernel/station.h"

#include <string_view>

namespace skerry {

namespace {

constexpr uint8_t CMD_TRANSMIT_ONCE = 21;
constexpr uint8_t CMD_TRACE_LEVEL = '+';
constexpr uint8_t CMD_SAVE = ',';
constexpr uint8_t CMD_LOAD_AND_DUMP = '-';
constexpr uint8_t CMD_CLEAR = '.';
constexpr uint8_t CMD_LOG_ON = '/';
constexpr uint8_t CMD_LOG_OFF = '0';

constexpr uint8_t DUMP_CONFIG = 0;
constexpr uint8_t DUMP_STATUS = 2;

// A log-mode request is keyed this many slots after it arrives, so that the
// frame has been built by the time the mark comes round.
constexpr uint16_t LOG_TX_LEAD_SLOTS = 20;

// Byte 1007 is never shown.
constexpr size_t DUMPED_CONFIG_BYTES = STATION_CONFIG_SIZE - 1;

constexpr std::string_view LOG_ON_REPLY = "$PKWO,2,18,LOG ON\r\n";
constexpr std::string_view LOG_OFF_REPLY = "$PKWO,2,18,LOG_OFF\r\n";

void Reply(Station& st, std::string_view text) {
    st.host->PpWrite(reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint16_t>(text.size()));
}

void StartTask(Station& st, uint8_t id) {
    TaskPost(st, id, 0, 0, 0);
    TaskMakeReady(st, id);
}

void TransmitOnce(Station& st, TaskSlot& slot) {
    if (st.slotClock.logOn == 0) {
        return;
    }
    SlotMapClear(st);
    const uint16_t target =
        static_cast<uint16_t>((st.slotClock.slot + LOG_TX_LEAD_SLOTS) % SLOTS_PER_MINUTE);
    const bool channelB = (slot.msgArg & 0x02) != 0;
    slot.msgArg = channelB ? 'B' : 'A';
    TaskMakeReady(st, TASK_REPORT_ASSEMBLY);
    st.slotClock.slotMap[target] = channelB ? MAP_TX_B : MAP_TX_A;
    TaskPost(st, TASK_TX_BUILD, CMD_TRANSMIT_ONCE, slot.msgWord, slot.msgArg);
    TaskMakeReady(st, TASK_TX_BUILD);
}

void LogOn(Station& st) {
    st.slotClock.logOn = 1;
    BeaconRequest(st, BEACON_CODE_ON);
    EpfdRequestWakeUp(st, SUSPEND_MODE);
    Reply(st, LOG_ON_REPLY);
}

void LogOff(Station& st) {
    st.slotClock.logOn = 0;
    BeaconRequest(st, BEACON_CODE_OFF);
    EpfdRequestPowerOff(st);
    Reply(st, LOG_OFF_REPLY);
}

char* PutHexByte(char* dest, uint8_t value) {
    *dest++ = UPPER_HEX_DIGITS[value >> 4];
    *dest++ = UPPER_HEX_DIGITS[value & 0x0F];
    return dest;
}

char* PutConfigHex(char* dest, const StationConfig& config) {
    const uint8_t* bytes = config.Bytes();
    for (size_t i = 0; i < DUMPED_CONFIG_BYTES; ++i) {
        dest = PutHexByte(dest, bytes[i]);
    }
    return dest;
}

char* PutStatusFields(char* dest, const Station& st) {
    dest = PutHexByte(dest, st.regs.StatusInputs);
    *dest++ = ',';
    for (const uint16_t reading : st.regs.AdcInputs) {
        dest = PutHexByte(dest, static_cast<uint8_t>(reading & 0xFF));
        *dest++ = ',';
    }
    for (const uint8_t byte : st.events.ReplyWindow) {
        dest = PutHexByte(dest, byte);
    }
    return dest;
}

} // namespace

void TaskCommand(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    switch (slot.msgCode) {
    case CMD_TRANSMIT_ONCE:
        TransmitOnce(st, slot);
        break;
    case CMD_TRACE_LEVEL:
        st.debugLevel = slot.msgArg;
        break;
    case CMD_SAVE:
        TaskMakeReady(st, TASK_REPORT_ASSEMBLY); // the run-time fields are refreshed first
        StartTask(st, TASK_CONFIG_SAVE);
        break;
    case CMD_LOAD_AND_DUMP:
        StartTask(st, TASK_CONFIG_LOAD);
        StartTask(st, TASK_CONFIG_DUMP);
        break;
    case CMD_CLEAR:
        StartTask(st, TASK_EEPROM_CLEAR);
        break;
    case CMD_LOG_ON:
        LogOn(st);
        break;
    case CMD_LOG_OFF:
        LogOff(st);
        break;
    default:
        break; // commands are not validated: anything else is ignored
    }
}

// The configuration dump needs 14 + 2014 + 2 characters, well inside the
// buffer; the status line 41.
void TaskConfigDump(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    static_assert(14 + 2 * DUMPED_CONFIG_BYTES + 2 <= LONG_SENTENCE_SIZE);
    char* const start = st.longSentence.text.data();
    char* p = start;
    for (const char c : std::string_view("$PKWO,2,")) {
        *p++ = c;
    }
    p = PutDecimalField(p, 17, 2);
    *p++ = ',';
    p = PutDecimalField(p, slot.msgCode, 2);
    *p++ = ',';
    if (slot.msgCode == DUMP_CONFIG) {
        p = PutConfigHex(p, st.config);
    } else if (slot.msgCode == DUMP_STATUS) {
        p = PutStatusFields(p, st);
    }
    *p++ = '\r';
    *p++ = '\n';
    st.longSentence.length = static_cast<uint16_t>(p - start);
    st.host->PpWrite(reinterpret_cast<const uint8_t*>(start), st.longSentence.length);
}

} // namespace skerry
