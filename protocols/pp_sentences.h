// SPDX-License-Identifier: MIT
// What the presentation-port interpreter does with a complete sentence.
// Shared by the assembly machine and the per-kind handlers only.
#pragma once

#include <cstdint>

namespace skerry {

struct Station;

// Text of field i of the sentence just assembled (0 = address field). A field
// the sentence did not carry reads as empty, so leftovers of an earlier,
// longer sentence never count; the checksum field is not a data field.
const char* PpField(const Station& st, uint8_t i);

// Data fields of the sentence, address field included.
uint8_t PpFieldCount(const Station& st);

void PpActOnProprietary(Station& st);
void PpActOnSsd(Station& st);
void PpActOnXdr(Station& st);

} // namespace skerry
