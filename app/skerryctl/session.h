// SPDX-License-Identifier: MIT
// A conversation with one station over a Line: the version query that tells
// whether anything answers, sentences sent at the line's pace, and waiting
// for a reply of a given kind while other output (reports, traces) goes by.
#pragma once

#include "app/skerryctl/line.h"
#include "operator/station_record.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace skerry::ctl {

struct SessionOptions {
    std::chrono::milliseconds timeout{1000}; // per version query
    int retries = 3;                         // version queries before giving up
    bool verbose = false;                    // show other lines on standard error
};

class Session {
public:
    Session(Line& line, SessionOptions options) : line_(line), options_(options) {}

    // The version text ("Skerrylamp-S V2.0.4"), or nothing with `problem` set.
    // A station that answers only a repeated query, or greets while we wait,
    // has just started: it loads its stored record in its first moments and
    // overwrites what arrives then, so the handshake waits for that to pass.
    std::optional<std::string> Handshake(std::string& problem);

    // One version query answered: everything sent before it has been read
    // by the station.
    bool Sync(std::string& problem);

    // Writes the sentence with CR LF and waits the time the line takes for it.
    bool Send(const std::string& sentence);

    // The next line of `kind` within `limit`. A line of that kind with a bad
    // checksum is reported and not taken.
    std::optional<std::string> WaitFor(op::LineKind kind, std::chrono::milliseconds limit);

    // "$PKWO,1,45,0,0" and its reply. The station reloads its stored record
    // right after it has shown it.
    op::DumpDecode RequestDump(std::string& problem);

    // Every line the station says goes here while a wait is on (may be empty).
    std::function<void(const std::string&)> onOtherLine;

    Line& line() { return line_; }
    const SessionOptions& options() const { return options_; }

private:
    Line& line_;
    SessionOptions options_;
    int greetings_ = 0; // version lines that came unasked
    bool waitingForVersion_ = false;
};

} // namespace skerry::ctl
