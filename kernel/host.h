// SPDX-License-Identifier: MIT
// Everything the firmware asks of the world outside it. The simulator's host
// layer implements this on real files, ports and the panel model; tests use a
// recording fake. Calls are made from the processor thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace skerry {

struct StationConfig;

// The panel's operator inputs as the event task reads them: the four voltages
// in ADC counts and the status boxes. Only the bits of statusMask come from the
// panel; the others keep their value.
struct PanelInputs {
    std::array<uint16_t, 4> adc{};
    uint8_t status = 0;
    uint8_t statusMask = 0;
};

// The most bytes an interrogated device answers with at once.
inline constexpr std::size_t REPLY_TEXT_BYTES = 8;

class Host {
public:
    virtual ~Host() = default;

    // Presentation port: copies the bytes, never blocks, drops while closed.
    virtual void PpWrite(const uint8_t* bytes, uint16_t length) = 0;

    // EEPROM device (address = addressHigh * 256 + addressLow).
    virtual void EepromWriteByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow,
                                 const uint8_t* byte) = 0;
    virtual uint8_t EepromReadByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow) = 0;
    virtual bool EepromReady() = 0;

    // Panel displays, one control each.
    virtual void PanelShowSlot(uint32_t slot) = 0;
    virtual void PanelShowFrameSlot(uint32_t frameSlot) = 0;
    virtual void PanelShowMode(uint32_t mode) = 0;
    virtual void PanelShowBootCount(uint32_t bootCount) = 0;
    virtual void PanelSelectScheduleRow(uint32_t row) = 0;
    virtual void PanelShowOffPositionDistance(const char* text) = 0;
    virtual void PanelSetOffPositionFlag(uint8_t on) = 0;
    virtual void PanelSetEpfdPower(bool on) = 0;
    virtual void PanelSetFix(uint8_t on) = 0;
    virtual void PanelSetBeaconPower(bool on) = 0;

    // Panel routines the firmware calls.
    virtual void ShowSchedule(const StationConfig& config) = 0;
    virtual void ShowReferencePosition(const StationConfig& config) = 0;
    virtual PanelInputs ReadPanelInputs() = 0;
    // Fills reply with the interrogated device's answer; returns its length.
    virtual std::size_t ReadReplyText(std::span<uint8_t, REPLY_TEXT_BYTES> reply) = 0;
    virtual void ShowAtonStatus(uint8_t atonStatus) = 0;
    virtual void ShowEventSelector(uint8_t eventIndex) = 0;
};

} // namespace skerry
