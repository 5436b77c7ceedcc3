// SPDX-License-Identifier: MIT
// A Host that goes nowhere: for benchmarks, fuzzing and demos that need a
// station without a port, a file or a panel.
#pragma once

#include "kernel/host.h"

namespace skerry {

class NullHost : public Host {
public:
    void PpWrite(const uint8_t*, uint16_t) override {}
    void EepromWriteByte(uint8_t, uint8_t, uint16_t, const uint8_t*) override {}
    uint8_t EepromReadByte(uint8_t, uint8_t, uint16_t) override { return 0; }
    bool EepromReady() override { return true; }
    void PanelShowSlot(uint32_t) override {}
    void PanelShowFrameSlot(uint32_t) override {}
    void PanelShowMode(uint32_t) override {}
    void PanelShowBootCount(uint32_t) override {}
    void PanelSelectScheduleRow(uint32_t) override {}
    void PanelShowOffPositionDistance(const char*) override {}
    void PanelSetOffPositionFlag(uint8_t) override {}
    void PanelSetEpfdPower(bool) override {}
    void PanelSetFix(uint8_t) override {}
    void PanelSetBeaconPower(bool) override {}
    void ShowSchedule(const StationConfig&) override {}
    void ShowReferencePosition(const StationConfig&) override {}
    PanelInputs ReadPanelInputs() override { return {}; }
    std::size_t ReadReplyText(std::span<uint8_t, REPLY_TEXT_BYTES>) override { return 0; }
    void ShowAtonStatus(uint8_t) override {}
    void ShowEventSelector(uint8_t) override {}
};

} // namespace skerry
