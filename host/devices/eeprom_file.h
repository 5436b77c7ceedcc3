// The AT24C16 EEPROM as an image file: file offset = EEPROM address.
//
// Every byte goes straight to the operating system (no stream buffer), so a
// save whose last byte has been written survives the process being killed.
#pragma once

#include <cstdint>
#include <filesystem>

namespace skerry {

class Notifier;

inline constexpr const char* EEPROM_FILE_NAME = "AT24C16.DAT";
inline constexpr unsigned EEPROM_SIZE = 2048;

// Every EEPROM-file problem is told with this text; the caption names the problem.
inline constexpr const char* EEPROM_NOTICE_TEXT = "WinEmmulate_AT24C16";
inline constexpr const char* EEPROM_OPEN_FAILED = "unable to open or create";
inline constexpr const char* EEPROM_WRITE_SEEK_FAILED = "unable to set WR file pointer";
inline constexpr const char* EEPROM_READ_SEEK_FAILED = "unable to set RD file pointer";

class EepromFile {
public:
    explicit EepromFile(Notifier& notifier) : notifier_(notifier) {}
    ~EepromFile() { EepromClose(); }
    EepromFile(const EepromFile&) = delete;
    EepromFile& operator=(const EepromFile&) = delete;

    // Opens (creating a 2048-byte zero image when missing) the file at path;
    // an empty path means AT24C16.DAT in the working directory. A file that is
    // already open is closed first.
    void EepromOpen(const std::filesystem::path& path = {});
    // With no file open, writes are dropped and reads return the latch.
    void EepromWriteByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow,
                         const uint8_t* byte);
    uint8_t EepromReadByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow);
    bool EepromReady() const { return true; }
    void EepromClose();

    bool IsOpen() const { return fd_ >= 0; }
    uint8_t EepromLatch() const { return latch_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    bool SeekTo(uint8_t addressHigh, uint16_t addressLow, const char* failureCaption);

    Notifier& notifier_;
    int fd_ = -1;
    std::filesystem::path path_;
    uint8_t latch_ = 0;
};

} // namespace skerry
