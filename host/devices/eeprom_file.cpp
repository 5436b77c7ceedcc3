// SPDX-License-Identifier: MIT
#include "host/devices/eeprom_file.h"

#include "host/notify/notifier.h"
#include "kernel/station_config.h"

#include <array>
#include <cstdio>

namespace skerry {

namespace {

// A save ends with the configuration block's last byte, a clear with the
// device's: the firmware's tasks write their addresses in rising order, from
// 0, one per run (a second save posted meanwhile starts again at 0).
constexpr unsigned LAST_SAVED_ADDRESS = STATION_CONFIG_SIZE - 1;
constexpr unsigned LAST_CLEARED_ADDRESS = EEPROM_SIZE - 1;

std::filesystem::path DefaultPath() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec) {
        return EEPROM_FILE_NAME; // relative to the working directory all the same
    }
    return dir / EEPROM_FILE_NAME;
}

} // namespace

void EepromFile::Report(const std::string& what, const std::string& reason) const {
    std::fprintf(stderr, "skerrylamp-sim: EEPROM image %s: %s: %s\n", path_.c_str(), what.c_str(),
                 reason.c_str());
}

void EepromFile::EepromOpen(const std::filesystem::path& path) {
    EepromClose();
    path_ = path.empty() ? DefaultPath() : path;
    if (const std::vector<std::string> left = RemoveLeftoverSideFiles(path_); !left.empty()) {
        std::string names;
        for (const std::string& name : left) {
            names += (names.empty() ? "" : ", ") + name;
        }
        Report("removed " + names, "left beside it by a save that was killed before its end");
    }
    FileRead load = ReadWholeFile(path_, FileUse::Replace, IMAGE_FILE_MAX_BYTES);
    if (load.outcome == FileRead::Outcome::Missing) {
        constexpr std::array<uint8_t, EEPROM_SIZE> zeros{};
        const std::string reason = CreateWholeFile(path_, zeros);
        if (!reason.empty()) {
            Report("not created", reason);
            notifier_.Notify(EEPROM_NOTICE_TEXT, EEPROM_OPEN_FAILED);
            return;
        }
        load = ReadWholeFile(path_, FileUse::Replace, IMAGE_FILE_MAX_BYTES);
        if (load.outcome == FileRead::Outcome::Missing) {
            load.outcome = FileRead::Outcome::Refused;
            load.reason = "it was removed as soon as it had been made";
        }
    }
    if (load.outcome == FileRead::Outcome::Refused) {
        Report("not opened", load.reason);
        notifier_.Notify(EEPROM_NOTICE_TEXT, EEPROM_OPEN_FAILED);
        return;
    }
    image_ = std::move(load.bytes);
    owner_ = load.owner;
    open_ = true;
    readOnly_ = !load.writable;
    if (readOnly_) {
        Report("opened read-only, saves will not be kept", load.readOnlyReason);
        notifier_.Notify(EEPROM_NOTICE_TEXT, EEPROM_READ_ONLY);
    }
}

void EepromFile::EepromWriteByte(uint8_t, uint8_t addressHigh, uint16_t addressLow,
                                 const uint8_t* byte) {
    if (!open_ || byte == nullptr) {
        return;
    }
    // At most 255 * 256 + 65535: the image stays well inside a megabyte or two.
    const unsigned address = addressHigh * 256u + addressLow;
    if (address >= image_.size()) {
        image_.resize(address + 1, 0); // a write beyond the end extends the file
    }
    image_[address] = *byte;
    {
        std::lock_guard lock(mutex_);
        staged_ = true;
        lastWritten_ = address;
        if (address == 0) {
            saveBegun_ = true;
            saveFailedTold_ = false;
        }
    }
    if (address == LAST_SAVED_ADDRESS || address == LAST_CLEARED_ADDRESS) {
        Commit();
    }
}

uint8_t EepromFile::EepromReadByte(uint8_t, uint8_t addressHigh, uint16_t addressLow) {
    const unsigned address = addressHigh * 256u + addressLow;
    if (open_ && address < image_.size()) {
        latch_ = image_[address]; // at or past the end nothing is read and the latch stays
    }
    return latch_;
}

bool EepromFile::EepromReady() {
    std::lock_guard lock(mutex_);
    return !holding_ || staged_;
}

void EepromFile::Commit() {
    const std::string reason = readOnly_ ? std::string("the image was opened read-only")
                                         : ReplaceWholeFile(path_, image_, &owner_);
    bool tell = false;
    {
        std::lock_guard lock(mutex_);
        tell = !reason.empty() && !saveFailedTold_;
        saveFailedTold_ = saveFailedTold_ || tell; // a clear passes two ends: told once
        staged_ = false;
        saveBegun_ = false;
    }
    settled_.notify_all();
    if (tell) {
        Report("save not kept", reason);
        notifier_.Notify(EEPROM_NOTICE_TEXT, EEPROM_SAVE_FAILED);
    }
}

bool EepromFile::SaveInProgress() const {
    std::lock_guard lock(mutex_);
    return staged_;
}

bool EepromFile::FinishSaves(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    settled_.wait_for(lock, limit, [this] { return !staged_; });
    holding_ = true;
    return !staged_;
}

void EepromFile::EepromClose() {
    if (!open_) {
        return;
    }
    bool staged = false;
    bool cut = false;
    unsigned last = 0;
    {
        std::lock_guard lock(mutex_);
        staged = staged_;
        cut = saveBegun_;
        last = lastWritten_;
    }
    if (cut) {
        Report("save cut short", "the stop came after " + std::to_string(last + 1) + " of its " +
                                     std::to_string(STATION_CONFIG_SIZE) +
                                     " bytes; the image keeps the configuration it had before");
    } else if (staged) {
        Commit();
    }
    Forget();
}

void EepromFile::Forget() {
    open_ = false;
    readOnly_ = false;
    image_.clear();
    std::lock_guard lock(mutex_);
    staged_ = false;
    saveBegun_ = false;
    holding_ = false;
    saveFailedTold_ = false;
}

} // namespace skerry
