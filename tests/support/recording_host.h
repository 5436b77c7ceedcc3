// SPDX-License-Identifier: MIT
// A Host that records what the firmware does: presentation-port output as a
// string, an in-memory EEPROM, and every panel call as a line of text.
#pragma once

#include "kernel/host.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace skerry::test {

class RecordingHost : public Host {
public:
    std::string ppOutput;               // every byte written to the presentation port
    std::array<uint8_t, 2048> eeprom{}; // the EEPROM image
    bool eepromReady = true;
    std::vector<std::string> panelCalls; // "PanelShowSlot 12", "ShowSchedule", ...
    bool recordSlotDisplays = false;     // slot displays come 2250 times a minute
    uint8_t atonStatusShown = 0;

    // The panel's operator inputs, as ReadPanelInputs and FeedReplyText would find them.
    std::array<uint16_t, 4> adcInputs{};
    uint8_t statusInputs = 0;
    std::vector<uint8_t> replyBytes;

    void PpWrite(const uint8_t* bytes, uint16_t length) override;
    void EepromWriteByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow,
                         const uint8_t* byte) override;
    uint8_t EepromReadByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow) override;
    bool EepromReady() override { return eepromReady; }

    void PanelShowSlot(uint32_t slot) override;
    void PanelShowFrameSlot(uint32_t frameSlot) override;
    void PanelShowMode(uint32_t mode) override;
    void PanelShowBootCount(uint32_t bootCount) override;
    void PanelSelectScheduleRow(uint32_t row) override;
    void PanelShowOffPositionDistance(const char* text) override;
    void PanelSetOffPositionFlag(uint8_t on) override;
    void PanelSetEpfdPower(bool on) override;
    void PanelSetFix(uint8_t on) override;
    void PanelSetBeaconPower(bool on) override;

    void ShowSchedule(const StationConfig& config) override;
    void ShowReferencePosition(const StationConfig& config) override;
    PanelInputs ReadPanelInputs() override;
    std::size_t ReadReplyText(std::span<uint8_t, REPLY_TEXT_BYTES> reply) override;
    void ShowAtonStatus(uint8_t atonStatus) override;
    void ShowEventSelector(uint8_t eventIndex) override;

    // Output since the last call, and clears it.
    std::string TakeOutput();
    bool HasCall(const std::string& call) const;
};

} // namespace skerry::test
