// SPDX-License-Identifier: MIT
// Sentence framing as the station and its peers use it: "$" or "!", fields
// separated by ",", an optional "*hh" checksum, CR LF at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerry::op {

// Exclusive OR of every character of `body` (the text between the start
// character and the "*").
uint8_t NmeaChecksum(std::string_view body);

// Two upper-case hexadecimal digits: the station's checksum reader knows no
// lower-case ones.
std::string HexByte(uint8_t value);
// `count` bytes as twice as many such digits.
std::string HexBytes(const uint8_t* bytes, std::size_t count);

// Which digits a reader of hexadecimal text takes: the station's own (what it
// writes and its checksum reader takes) or either case (a file a person writes).
enum class HexCase { Upper, Any };
// Exactly `count` bytes from the 2 * `count` digits of `text`; false (and
// `out` partly written) for any other length or character.
bool DecodeHex(std::string_view text, uint8_t* out, std::size_t count,
               HexCase digits = HexCase::Upper);

// "PKWO,2,0" or "$PKWO,2,0" -> "$PKWO,2,0*hh". A sentence that already carries
// "*" keeps it as it stands; a trailing CR LF is dropped. No line end is added.
std::string WithChecksum(std::string_view sentence);

enum class ChecksumState {
    Absent, // no "*": the station accepts such a sentence unchecked
    Good,
    Bad, // "*" with a wrong or malformed value
};

struct Sentence {
    char start = 0;                  // '$' or '!', 0 for a line that has neither
    std::string text;                // the line without CR LF
    std::vector<std::string> fields; // fields[0] is the address ("PKWO", "AIVDO")
    ChecksumState checksum = ChecksumState::Absent;
};

// Splits one received line (CR LF already removed or not). Never fails: a line
// without a start character gives start 0 and the whole text as field 0.
Sentence ParseSentence(std::string_view line);

// A line led by an NMEA 4 tag block ("\\c:1717243237*hh\\!AIVDM,..."): the
// sentence after it, and the block's "c:" time in UNIX seconds when it has a
// well-formed one. A line without a block is returned as it is.
std::string_view SplitTagBlock(std::string_view line, std::optional<int64_t>& unixTime);

} // namespace skerry::op
