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

struct PpAssembly {
    std::array<std::array<char, PP_FIELD_SIZE>, PP_FIELD_COUNT> fields;
    uint8_t fieldIndex;
    uint8_t charIndex;
    uint8_t checksum;
    uint8_t checksumPresent;
    uint8_t checksumFieldIndex;
    uint8_t receivedChecksum;
    uint8_t kind;
    std::array<char, 3> lastThree;
};

void TaskPpInterpreter(Station& st, TaskSlot& slot);

} // namespace skerry
