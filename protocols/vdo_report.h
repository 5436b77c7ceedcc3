// SPDX-License-Identifier: MIT
// Reports every built AIS message on the presentation port as !AIVDO sentences.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace skerry {

struct Station;
struct TaskSlot;

// Six-bit value -> payload character of the AIS sentences: 0-39 are "0".."W",
// 40-63 are "`".."w".
inline constexpr std::array<char, 64> ArmourTable = [] {
    std::array<char, 64> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
        t[v] = static_cast<char>(v < 40 ? 48 + v : 56 + v);
    }
    return t;
}();

inline constexpr uint8_t VDO_FRAGMENT_BYTES = 36;
inline constexpr uint8_t VDO_MAX_FRAGMENTS = 3;

// Builds one sentence in st.longSentence and returns its length. `seq` is
// written only when `total` is '2' or more. Bits of the last six-bit character
// beyond payloadBits come from the bytes that follow the payload in `data`;
// anything past the end of `data` reads as 0.
uint8_t BuildVdoSentence(Station& st, char total, char number, char seq, char channel,
                         std::span<const uint8_t> data, uint16_t payloadBits);

void TaskVdoReport(Station& st, TaskSlot& slot);

} // namespace skerry
