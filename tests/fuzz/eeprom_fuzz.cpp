// An EEPROM image file of arbitrary length and content: the station opens it
// at start-up, loads its configuration from it and dumps what it loaded.
#include "host/devices/eeprom_file.h"
#include "host/loop/processor_loop.h"
#include "host/notify/notifier.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace skerry;

struct SilentNotifier : Notifier {
    void Notify(std::string_view, std::string_view) override {}
};

// The recording host with the EEPROM operations on the real file.
struct FileHost : test::RecordingHost {
    EepromFile* file = nullptr;
    void EepromWriteByte(uint8_t d, uint8_t h, uint16_t l, const uint8_t* b) override {
        file->EepromWriteByte(d, h, l, b);
    }
    uint8_t EepromReadByte(uint8_t d, uint8_t h, uint16_t l) override {
        return file->EepromReadByte(d, h, l);
    }
};

const std::filesystem::path& ImagePath() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("skerry-eeprom-fuzz-" + std::to_string(getpid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto& path = ImagePath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size != 0) {
            std::fwrite(data, 1, size, f);
        }
        std::fclose(f);
    }
    SilentNotifier notifier;
    EepromFile eeprom(notifier);
    eeprom.EepromOpen(path);

    auto host = std::make_unique<FileHost>();
    host->file = &eeprom;
    auto st = std::make_unique<Station>(*host);
    LoopPeripherals peripherals;
    auto loop = std::make_unique<ProcessorLoop>(*st, peripherals);
    FirmwareStart(*st);
    loop->Start();
    // The load takes 1008 task runs; then the operator asks for a dump of what it loaded.
    loop->RunUntil([&] { return st->tasks.slots[TASK_CONFIG_LOAD].state != READY; }, 5000);
    TaskPost(*st, TASK_CONFIG_DUMP, 0, 0, 0);
    TaskMakeReady(*st, TASK_CONFIG_DUMP);
    loop->RunPasses(10);
    eeprom.EepromClose();
    std::filesystem::remove(path);
    return 0;
}
