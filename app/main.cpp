// Until the full program lands this runs a short headless demonstration of
// the firmware spine: start-up, the greeting and the time base.
#include "host/processor_loop.h"
#include "kernel/station.h"

#include <cstdio>

namespace {

class ConsoleHost : public skerry::Host {
public:
    void PpWrite(const uint8_t* bytes, uint16_t length) override {
        std::fwrite(bytes, 1, length, stdout);
    }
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
    void ShowSchedule(const skerry::StationConfig&) override {}
    void ShowReferencePosition(const skerry::StationConfig&) override {}
    void ReadPanelInputs(skerry::Station&) override {}
    void FeedReplyText(skerry::Station&) override {}
    void ShowAtonStatus(uint8_t) override {}
    void ShowEventSelector(uint8_t) override {}
};

} // namespace

int main() {
    ConsoleHost host;
    skerry::Station st(host);
    skerry::LoopPeripherals peripherals;
    skerry::ProcessorLoop loop(st, peripherals);
    skerry::FirmwareStart(st);
    loop.Start();
    for (int second = 1; second <= 5; ++second) {
        loop.RunPasses(skerry::PASSES_PER_SECOND);
        std::printf("station time %d s: %llu passes\n", second,
                    static_cast<unsigned long long>(loop.counters().passes));
    }
    return 0;
}
