// SPDX-License-Identifier: MIT
#include "host/station/sim_host.h"

#include "host/devices/eeprom_file.h"
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/panel/panel_routines.h"

namespace skerry {

void SimHost::PpWrite(const uint8_t* bytes, uint16_t length) {
    if (pp_ != nullptr) {
        pp_->PpWrite(bytes, length);
    }
}

void SimHost::EepromWriteByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow,
                              const uint8_t* byte) {
    eeprom_.EepromWriteByte(device, addressHigh, addressLow, byte);
}

uint8_t SimHost::EepromReadByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow) {
    return eeprom_.EepromReadByte(device, addressHigh, addressLow);
}

bool SimHost::EepromReady() {
    return eeprom_.EepromReady();
}

void SimHost::PanelShowSlot(uint32_t slot) {
    panel_.SetUnsigned(ID_SLOT, slot);
}
void SimHost::PanelShowFrameSlot(uint32_t frameSlot) {
    panel_.SetUnsigned(ID_FRAME_SLOT, frameSlot);
}
void SimHost::PanelShowMode(uint32_t mode) {
    panel_.SetUnsigned(ID_MODE, mode);
}
void SimHost::PanelShowBootCount(uint32_t bootCount) {
    panel_.SetUnsigned(ID_BOOT_COUNT, bootCount);
}
void SimHost::PanelSelectScheduleRow(uint32_t row) {
    panel_.ListSelect(ID_SCHEDULE_LIST, static_cast<int>(row));
}
void SimHost::PanelShowOffPositionDistance(const char* text) {
    panel_.SetText(ID_OFF_POSITION_DISTANCE, text);
}
void SimHost::PanelSetOffPositionFlag(uint8_t on) {
    panel_.SetChecked(ID_OFF_POSITION_FLAG, on != 0);
}
void SimHost::PanelSetEpfdPower(bool on) {
    panel_.SetChecked(ID_EPFD_POWER, on);
}
void SimHost::PanelSetFix(uint8_t on) {
    panel_.SetChecked(ID_FIX, on != 0);
}
void SimHost::PanelSetBeaconPower(bool on) {
    panel_.SetChecked(ID_BEACON_POWER, on);
}

void SimHost::ShowSchedule(const StationConfig& config) {
    skerry::ShowSchedule(panel_, config);
}
void SimHost::ShowReferencePosition(const StationConfig& config) {
    skerry::ShowReferencePosition(panel_, config);
}
PanelInputs SimHost::ReadPanelInputs() {
    return skerry::ReadPanelInputs(panel_);
}
std::size_t SimHost::ReadReplyText(std::span<uint8_t, REPLY_TEXT_BYTES> reply) {
    return skerry::ReadReplyText(panel_, reply);
}
void SimHost::ShowAtonStatus(uint8_t atonStatus) {
    skerry::ShowAtonStatus(panel_, atonStatus);
}
void SimHost::ShowEventSelector(uint8_t eventIndex) {
    skerry::ShowEventSelector(panel_, eventIndex);
}

} // namespace skerry
