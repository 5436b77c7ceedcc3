// SPDX-License-Identifier: MIT
// Programs of the field that tests run beside the simulator (atest, gpsdecode,
// socat): whether one is installed, and what a shell command prints.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace skerry::test {

inline bool ToolInstalled(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` through the shell and returns its standard output.
inline std::string RunTool(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        out.append(buf.data(), n);
    }
    ::pclose(pipe);
    return out;
}

} // namespace skerry::test
