// SPDX-License-Identifier: MIT
#include "tests/support/recording_host.h"

#include "kernel/station.h"

#include <algorithm>

namespace skerry::test {

void RecordingHost::PpWrite(const uint8_t* bytes, uint16_t length) {
    ppOutput.append(reinterpret_cast<const char*>(bytes), length);
}

void RecordingHost::EepromWriteByte(uint8_t, uint8_t addressHigh, uint16_t addressLow,
                                    const uint8_t* byte) {
    const unsigned address = addressHigh * 256u + addressLow;
    if (address < eeprom.size()) {
        eeprom[address] = *byte;
    }
}

uint8_t RecordingHost::EepromReadByte(uint8_t, uint8_t addressHigh, uint16_t addressLow) {
    const unsigned address = addressHigh * 256u + addressLow;
    return address < eeprom.size() ? eeprom[address] : 0;
}

void RecordingHost::PanelShowSlot(uint32_t slot) {
    if (recordSlotDisplays) {
        panelCalls.push_back("PanelShowSlot " + std::to_string(slot));
    }
}
void RecordingHost::PanelShowFrameSlot(uint32_t frameSlot) {
    if (recordSlotDisplays) {
        panelCalls.push_back("PanelShowFrameSlot " + std::to_string(frameSlot));
    }
}
void RecordingHost::PanelShowMode(uint32_t mode) {
    panelCalls.push_back("PanelShowMode " + std::to_string(mode));
}
void RecordingHost::PanelShowBootCount(uint32_t bootCount) {
    if (recordSlotDisplays) {
        panelCalls.push_back("PanelShowBootCount " + std::to_string(bootCount));
    }
}
void RecordingHost::PanelSelectScheduleRow(uint32_t row) {
    if (recordSlotDisplays) {
        panelCalls.push_back("PanelSelectScheduleRow " + std::to_string(row));
    }
}
void RecordingHost::PanelShowOffPositionDistance(const char* text) {
    panelCalls.push_back(std::string("PanelShowOffPositionDistance ") + text);
}
void RecordingHost::PanelSetOffPositionFlag(uint8_t on) {
    panelCalls.push_back("PanelSetOffPositionFlag " + std::to_string(on));
}
void RecordingHost::PanelSetEpfdPower(bool on) {
    panelCalls.push_back(std::string("PanelSetEpfdPower ") + (on ? "1" : "0"));
}
void RecordingHost::PanelSetFix(uint8_t on) {
    panelCalls.push_back("PanelSetFix " + std::to_string(on));
}
void RecordingHost::PanelSetBeaconPower(bool on) {
    panelCalls.push_back(std::string("PanelSetBeaconPower ") + (on ? "1" : "0"));
}
void RecordingHost::ShowSchedule(const StationConfig&) {
    panelCalls.emplace_back("ShowSchedule");
}
void RecordingHost::ShowReferencePosition(const StationConfig&) {
    panelCalls.emplace_back("ShowReferencePosition");
}
PanelInputs RecordingHost::ReadPanelInputs() {
    return {adcInputs, statusInputs, 0xFF};
}
std::size_t RecordingHost::ReadReplyText(std::span<uint8_t, REPLY_TEXT_BYTES> reply) {
    const std::size_t length = std::min(replyBytes.size(), reply.size());
    std::copy_n(replyBytes.begin(), length, reply.begin());
    return length;
}
void RecordingHost::ShowAtonStatus(uint8_t atonStatus) {
    atonStatusShown = atonStatus;
    panelCalls.push_back("ShowAtonStatus " + std::to_string(atonStatus));
}
void RecordingHost::ShowEventSelector(uint8_t eventIndex) {
    panelCalls.push_back("ShowEventSelector " + std::to_string(eventIndex));
}

std::string RecordingHost::TakeOutput() {
    std::string out;
    out.swap(ppOutput);
    return out;
}

bool RecordingHost::HasCall(const std::string& call) const {
    return std::find(panelCalls.begin(), panelCalls.end(), call) != panelCalls.end();
}

} // namespace skerry::test
