// SPDX-License-Identifier: MIT
// The presentation-port interpreter: assembles the operator's sentences from
// the receive ring and acts on $PKWO, SSD and XDR.
#pragma once

#include <array>
#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

inline constexpr uint8_t PP_FIELD_COUNT = 37;
inline constexpr uint8_t PP_FIELD_SIZE = 48;

enum PpSentenceKind : uint8_t {
    PP_KIND_NONE = 0,
    PP_KIND_PROPRIETARY = 1,
    PP_KIND_SSD = 2,
    PP_KIND_XDR = 3,
};

// Kept between runs: a sentence may arrive over several of them.
struct PpAssembly {
    std::array<std::array<char, PP_FIELD_SIZE>, PP_FIELD_COUNT> fields;
    uint8_t fieldIndex;
    uint8_t charIndex;
    uint8_t checksum;
    uint8_t checksumPresent;
    uint8_t checksumFieldIndex;
    uint16_t receivedChecksum; // HexPairToByte's result, invalid bit included
    uint8_t kind;
    std::array<char, 3> lastThree;
};

void TaskPpInterpreter(Station& st, TaskSlot& slot);

// One character of the receive stream through the assembly machine.
void PpTakeCharacter(Station& st, uint8_t c);

} // namespace skerry
