// SPDX-License-Identifier: MIT
// Transmitter keying: starting and stopping the sample and power-level transfers.
#pragma once

#include <cstdint>

namespace skerry {

struct Station;

void TxKeyingInit(Station& st, uint8_t enableValue);
void TxKeyOnFrame(Station& st);
void TxKeyOnTest(Station& st);
void TxKeyOff(Station& st);
void TxPlaybackEnd(Station& st);
void TxEnd(Station& st);

} // namespace skerry
