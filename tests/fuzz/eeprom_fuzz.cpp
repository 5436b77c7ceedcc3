// SPDX-License-Identifier: MIT
// An EEPROM image file of arbitrary length and content: the station opens it
// at start-up, loads its configuration from it and dumps what it loaded; then
// it saves, and the file must hold the saved block followed by the rest of
// what it held before, and a load must give the saved block back.
#include "host/devices/eeprom_file.h"
#include "host/loop/processor_loop.h"
#include "host/notify/notifier.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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

    if (eeprom.IsOpen()) {
        TaskPost(*st, TASK_CONFIG_SAVE, 0, 0, 0);
        TaskMakeReady(*st, TASK_CONFIG_SAVE);
        loop->RunUntil([&] { return st->tasks.slots[TASK_CONFIG_SAVE].state != READY; }, 5000);
        std::vector<uint8_t> saved(st->config.Bytes(), st->config.Bytes() + STATION_CONFIG_SIZE);
        std::vector<uint8_t> expected = saved;
        if (size > expected.size()) {
            expected.insert(expected.end(), data + expected.size(), data + size);
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> disk{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        if (disk != expected) {
            std::abort(); // the save did not reach the file whole, or it lost the tail
        }
        std::fill_n(st->config.Bytes(), STATION_CONFIG_SIZE, uint8_t{0});
        TaskPost(*st, TASK_CONFIG_LOAD, 0, 0, 0);
        TaskMakeReady(*st, TASK_CONFIG_LOAD);
        loop->RunUntil([&] { return st->tasks.slots[TASK_CONFIG_LOAD].state != READY; }, 5000);
        if (!std::equal(saved.begin(), saved.end(), st->config.Bytes())) {
            std::abort();
        }
    }
    eeprom.EepromClose();
    std::filesystem::remove(path);
    return 0;
}
