// SPDX-License-Identifier: MIT
// Power-on start-up of the firmware and the serial-channel / stub routines of
// the peripheral model.
#pragma once

#include <cstdint>

namespace skerry {

struct Station;

void FirmwareStart(Station& st);
void RegisterReset(Station& st, uint8_t a, uint8_t b);

// Divisor rule of the UART channels: clock / (16 * baud) - 1, truncated, low 8 bits.
struct BitRate {
    uint8_t clockSelect;
    uint8_t bitRate;
};
BitRate BitRateDivisor(uint32_t baud, bool lowClockAllowed);

void PpChannelInit(Station& st, uint8_t levelA, uint8_t levelB, uint32_t baud);
void EpfdChannelInit(Station& st, uint8_t levelA, uint8_t levelB, uint32_t baud);
void BeaconChannelInit(Station& st, uint8_t levelA, uint8_t levelB, uint32_t baud);
void AuxChannelInit(Station& st, uint8_t levelA, uint8_t levelB, uint32_t baud);
void BeaconChannelStop(Station& st);
void BeaconQueueInit(Station& st);
void BeaconQueueStop(Station& st);

// Hardware sends with no receiver attached in the simulator: the bytes are dropped.
inline void EpfdSendText(Station&, const uint8_t*, uint16_t) {}
inline void EpfdSendBinary(Station&, const uint8_t*, uint16_t) {}
inline void BeaconSend(Station&, const uint8_t*, uint16_t) {}
inline void BeaconSendByte(Station&, const uint8_t*) {}
inline void InterruptEntry(Station&) {}

} // namespace skerry
