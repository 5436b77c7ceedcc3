// The AT24C16 EEPROM as an image file: file offset = EEPROM address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace skerry {

class Notifier;

inline constexpr const char* EEPROM_FILE_NAME = "AT24C16.DAT";
inline constexpr unsigned EEPROM_SIZE = 2048;

class EepromFile {
public:
    explicit EepromFile(Notifier& notifier) : notifier_(notifier) {}
    ~EepromFile() { EepromClose(); }
    EepromFile(const EepromFile&) = delete;
    EepromFile& operator=(const EepromFile&) = delete;

    // Opens (creating a 2048-byte zero image when missing) the file at path;
    // an empty path means AT24C16.DAT in the working directory.
    void EepromOpen(const std::string& path = {});
    void EepromWriteByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow,
                         const uint8_t* byte);
    uint8_t EepromReadByte(uint8_t device, uint8_t addressHigh, uint16_t addressLow);
    bool EepromReady() const { return true; }
    void EepromClose();

    bool IsOpen() const { return file_ != nullptr; }
    uint8_t EepromLatch() const { return latch_; }
    const std::string& Path() const { return path_; }

private:
    Notifier& notifier_;
    std::FILE* file_ = nullptr;
    std::string path_;
    uint8_t latch_ = 0;
};

} // namespace skerry
