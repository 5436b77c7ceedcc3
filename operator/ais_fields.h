// SPDX-License-Identifier: MIT
// A decoded report laid out field by field, as a person reads a payload: where
// each field lies in the bits, the bits themselves and what they mean.
#pragma once

#include "operator/ais_report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace skerry::op {

struct AisField {
    std::string name;
    std::size_t start = 0; // first bit, 0 = the message ID's most significant bit
    unsigned width = 0;
    std::string value; // with its unit
};

// Every field of the message in payload order, covering the bits from 0 to
// the end of the last field the message type defines (message 21, message 8
// with the station's met/hydro application, the common head of any other).
// A payload too short for a field ends the list before it.
std::vector<AisField> MessageFields(const AisBits& bits, const DecodedMessage& message);

// The bits of a field as "0" and "1" characters.
std::string FieldBits(const AisBits& bits, const AisField& field);

// One met/hydro observation as the station encodes it, in its unit:
// "12.3 C", "1013 hPa" (the air carries hPa above 800), "3 Beaufort".
std::string MetHydroValueText(std::size_t index, int32_t raw);

} // namespace skerry::op
