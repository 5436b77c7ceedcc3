// SPDX-License-Identifier: MIT
// The AT24C16 EEPROM as an image file: file offset = EEPROM address.
//
// The firmware writes a save one byte per task run, addresses 0 to 1007 (a
// clear: 0 to 2047). The real device can be caught half way by a power
// loss; the simulator's file must not be, whatever ends the process. So the
// bytes of a save are staged in memory, where reads see them at once, and
// the image file is replaced whole (files/file_rule.h) when the save's last byte
// arrives: after a kill at any moment the file holds the configuration
// before the save or the one after it. The file is opened and replaced under
// the rule every file of the programs follows (files/file_rule.h): a link is
// followed and stays a link, only a regular file with one name is used.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_rule.h"

namespace skerry {

class Notifier;

inline constexpr const char* EEPROM_FILE_NAME = "AT24C16.DAT";
inline constexpr unsigned EEPROM_SIZE = 2048;
// An existing image of any length is used as it stands, up to this: larger
// files are no EEPROM image and are refused rather than read.
inline constexpr std::size_t IMAGE_FILE_MAX_BYTES = 1024 * 1024;

// Every EEPROM-file problem is told with this text; the caption names the problem.
inline constexpr const char* EEPROM_NOTICE_TEXT = "WinEmmulate_AT24C16";
inline constexpr const char* EEPROM_OPEN_FAILED = "unable to open or create";
inline constexpr const char* EEPROM_READ_ONLY = "opened read-only: saves will not be kept";
inline constexpr const char* EEPROM_SAVE_FAILED = "unable to save: the previous image stays";

class EepromFile {
public:
    explicit EepromFile(Notifier& notifier) : notifier_(notifier) {}
    ~EepromFile() { EepromClose(); }
    EepromFile(const EepromFile&) = delete;
    EepromFile& operator=(const EepromFile&) = delete;

    // Loads the image at path (creating a 2048-byte zero image when nothing
    // is there); an empty path means AT24C16.DAT in the working directory. An
    // image already open is closed first. Side files that a save killed
    // before its rename left beside the image are removed first. Problems are
    // told to the notifier and, with the path and the reason, on standard
    // error.
    void EepromOpen(const std::filesystem::path& path = {});
    // With no image open, writes are dropped and reads return the latch.
    void EepromWriteByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow,
                         const uint8_t* byte);
    uint8_t EepromReadByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow);
    // Busy only once a stop has begun and no save is under way, so that a
    // save the stop would cut short never begins.
    bool EepromReady();
    // Writes staged bytes that belong to no save; a save cut short by the
    // stop is dropped (and told), so the file keeps the one before.
    void EepromClose();

    bool IsOpen() const { return open_; }
    bool ReadOnly() const { return readOnly_; }
    uint8_t EepromLatch() const { return latch_; }
    const std::filesystem::path& Path() const { return path_; }

    // From the shell's stop, on its own thread while the processor thread
    // runs on: waits at most limit for the save under way (if any) to reach
    // its end, then holds every save that has not begun. True if no save is
    // left unfinished.
    bool FinishSaves(std::chrono::steady_clock::duration limit);
    bool SaveInProgress() const;

private:
    void Commit();
    void Report(const std::string& what, const std::string& reason) const;
    void Forget();

    Notifier& notifier_;
    std::filesystem::path path_;
    bool open_ = false;
    bool readOnly_ = false;
    FileOwner owner_;
    std::vector<uint8_t> image_; // the file's bytes as the firmware sees them
    uint8_t latch_ = 0;

    // Shared with the stop's thread.
    mutable std::mutex mutex_;
    std::condition_variable settled_;
    bool staged_ = false;    // bytes written since the last commit
    bool saveBegun_ = false; // ... and one of them at address 0
    bool holding_ = false;   // the stop has begun
    bool saveFailedTold_ = false;
    unsigned lastWritten_ = 0;
};

} // namespace skerry
