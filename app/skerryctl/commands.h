// SPDX-License-Identifier: MIT
// The subcommands of skerryctl. Each returns the program's exit code.
#pragma once

#include "app/skerryctl/session.h"

#include <string>
#include <vector>

namespace skerry::ctl {

enum ExitCode {
    EXIT_OK = 0,
    EXIT_DIFFERS = 1,   // the station's configuration differs from the file
    EXIT_BAD_INPUT = 2, // command line, file or value refused; nothing sent
    EXIT_LINE = 3,      // no line, no answer, or an answer that could not be taken
};

struct Global {
    std::string port;
    SessionOptions session;
};

int RunInfo(const Global& g, bool json);
int RunDump(const Global& g, const std::string& format);
int RunApply(const Global& g, const std::string& file, bool save, bool dryRun, bool strict);
// Checks FILE as apply (or, with `image`, image encode) reads it: 0 clean,
// 1 warnings only, 2 errors (or warnings with `strict`).
int RunLint(const std::string& file, bool image, bool strict);
// Each side is a configuration file, an EEPROM image (2048 bytes) or
// STATION_SIDE, the station on the line.
inline constexpr const char* STATION_SIDE = "station";
int RunDiff(const Global& g, const std::string& a, const std::string& b);
int RunSchema(bool markdown);
int RunImageDecode(const std::string& image, const std::string& format);
int RunImageEncode(const std::string& file, const std::string& output);
int RunWatch(const Global& g, bool json, int count, double seconds);
int RunSend(const Global& g, const std::vector<std::string>& sentences, double waitSeconds);
// The everyday verbs: one command sentence, confirmed by a version query behind it.
int RunCommand(const Global& g, const std::string& sentence, const std::string& what);
int RunLoad(const Global& g, const std::string& format);
int RunStatus(const Global& g, bool json);

} // namespace skerry::ctl
