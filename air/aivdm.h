// SPDX-License-Identifier: MIT
// What a shore receiver says of a frame it heard: !AIVDM sentences, split at
// 60 payload characters, with a sequential identifier for a report of several
// sentences and, if asked, a tag block carrying the time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skerry::air {

inline constexpr std::size_t AIVDM_FRAGMENT_CHARS = 60;

struct AivdmOptions {
    char channel = 'A';
    int sequenceId = 0;              // used when the report takes two sentences or more
    std::optional<uint64_t> timeTag; // \c:<seconds>*hh\ before the first sentence
};

// The sentences of one report, each ending in CR LF.
std::vector<std::string> BuildAivdm(std::span<const uint8_t> payload, const AivdmOptions& options);

// XOR of the characters, as NMEA and the tag blocks check them.
uint8_t NmeaChecksum(std::string_view text);

} // namespace skerry::air
