// SPDX-License-Identifier: MIT
// The sentences an operator sends: those that set a configuration file's
// values, and the station's commands. Every one carries a checksum, so that
// a sentence damaged on the line is dropped by the station, not misread.
#pragma once

#include "operator/config_file.h"

#include <chrono>
#include <string>
#include <vector>

namespace skerry::op {

inline constexpr int LINE_BAUD = 38400;

// Time the line takes for this many bytes at 38400 baud, 8N1 (ten bit times each).
inline std::chrono::microseconds LineTime(std::size_t bytes) {
    return std::chrono::microseconds(static_cast<int64_t>(bytes) * 10 * 1000000 / LINE_BAUD);
}

struct PlannedSentence {
    std::string text; // with "*hh", without CR LF
    std::string what; // what it sets, for progress and error reports
};

// In the order they are sent: the last schedule entry (minute 59), which ends
// a schedule download on the station, comes after the other 59.
std::vector<PlannedSentence> ConfigSentences(const ConfigFile& file);

// The station's operator commands. Class 1 and class 4 commands go to a task
// that holds one pending command: see CommandNeedsGap.
namespace command {
std::string Version();              // $PKWO,2,0
std::string StatusLine();           // $PKWO,2,17,2
std::string Save();                 // $PKWO,1,44,0,0
std::string LoadAndDump();          // $PKWO,1,45,0,0: dump first, then reload the stored record
std::string Clear();                // $PKWO,1,46,0,0
std::string Trace(int level);       // $PKWO,1,43,LEVEL,0
std::string LogOn();                // $PKWO,1,47,0,0
std::string LogOff();               // $PKWO,1,48,0,0
std::string SendOnce(char ch);      // $PKWO,1,21,ARG,0 (ARG 2 for B, 0 for A; log mode only)
std::string TestPattern(int code);  // $PKWO,4,CODE,0,0 (4..14)
std::string SelectChannel(char ch); // $PKWO,4,2,0,0 (A) / $PKWO,4,3,0,0 (B)
std::string Carrier(bool on);       // $PKWO,4,22,0,0 / $PKWO,4,20,0,0
} // namespace command

// True for "$PKWO,1,..." and "$PKWO,4,...": their task keeps one message, so
// the next such command must wait until the station has taken this one.
bool CommandNeedsGap(std::string_view sentence);

} // namespace skerry::op
