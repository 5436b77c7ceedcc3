// SPDX-License-Identifier: MIT
// A Host that passes every call on to another Host, for a tap that watches a
// station's calls without changing them. Each call first goes through
// BeforeCall(), then to the inner host; a tap overrides BeforeCall() to look at
// the station between any two of its calls, and overrides a call itself only
// where it watches what that call carries.
#pragma once

#include "kernel/host.h"

namespace skerry {

class ForwardingHost : public Host {
public:
    explicit ForwardingHost(Host& inner) : inner_(inner) {}

    void PpWrite(const uint8_t* bytes, uint16_t length) override {
        BeforeCall();
        inner_.PpWrite(bytes, length);
    }
    void EepromWriteByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow,
                         const uint8_t* byte) override {
        BeforeCall();
        inner_.EepromWriteByte(device, addressHigh, addressLow, byte);
    }
    uint8_t EepromReadByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow) override {
        BeforeCall();
        return inner_.EepromReadByte(device, addressHigh, addressLow);
    }
    bool EepromReady() override {
        BeforeCall();
        return inner_.EepromReady();
    }
    void PanelShowSlot(uint32_t slot) override {
        BeforeCall();
        inner_.PanelShowSlot(slot);
    }
    void PanelShowFrameSlot(uint32_t frameSlot) override {
        BeforeCall();
        inner_.PanelShowFrameSlot(frameSlot);
    }
    void PanelShowMode(uint32_t mode) override {
        BeforeCall();
        inner_.PanelShowMode(mode);
    }
    void PanelShowBootCount(uint32_t bootCount) override {
        BeforeCall();
        inner_.PanelShowBootCount(bootCount);
    }
    void PanelSelectScheduleRow(uint32_t row) override {
        BeforeCall();
        inner_.PanelSelectScheduleRow(row);
    }
    void PanelShowOffPositionDistance(const char* text) override {
        BeforeCall();
        inner_.PanelShowOffPositionDistance(text);
    }
    void PanelSetOffPositionFlag(uint8_t on) override {
        BeforeCall();
        inner_.PanelSetOffPositionFlag(on);
    }
    void PanelSetEpfdPower(bool on) override {
        BeforeCall();
        inner_.PanelSetEpfdPower(on);
    }
    void PanelSetFix(uint8_t on) override {
        BeforeCall();
        inner_.PanelSetFix(on);
    }
    void PanelSetBeaconPower(bool on) override {
        BeforeCall();
        inner_.PanelSetBeaconPower(on);
    }
    void ShowSchedule(const StationConfig& config) override {
        BeforeCall();
        inner_.ShowSchedule(config);
    }
    void ShowReferencePosition(const StationConfig& config) override {
        BeforeCall();
        inner_.ShowReferencePosition(config);
    }
    PanelInputs ReadPanelInputs() override {
        BeforeCall();
        return inner_.ReadPanelInputs();
    }
    std::size_t ReadReplyText(std::span<uint8_t, REPLY_TEXT_BYTES> reply) override {
        BeforeCall();
        return inner_.ReadReplyText(reply);
    }
    void ShowAtonStatus(uint8_t atonStatus) override {
        BeforeCall();
        inner_.ShowAtonStatus(atonStatus);
    }
    void ShowEventSelector(uint8_t eventIndex) override {
        BeforeCall();
        inner_.ShowEventSelector(eventIndex);
    }

protected:
    virtual void BeforeCall() {}
    Host& Inner() { return inner_; }

private:
    Host& inner_;
};

} // namespace skerry
