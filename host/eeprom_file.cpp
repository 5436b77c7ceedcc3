#include "host/eeprom_file.h"

#include "host/notifier.h"

namespace skerry {

// Filled in by the EEPROM-file work.
void EepromFile::EepromOpen(const std::string&) {}
void EepromFile::EepromWriteByte(uint8_t, uint8_t, uint16_t, const uint8_t*) {}
uint8_t EepromFile::EepromReadByte(uint8_t, uint8_t, uint16_t) { return latch_; }
void EepromFile::EepromClose() {}

} // namespace skerry
