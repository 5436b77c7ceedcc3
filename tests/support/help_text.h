// SPDX-License-Identifier: MIT
// A --help text with its wrapped lines joined: a line indented deeper than an
// option's two blanks goes on the description before it, after one blank, so
// a phrase is found wherever the wrap cut it. Option lines stay lines.
#pragma once

#include <string>

namespace skerry::test {

inline std::string Unwrapped(const std::string& help) {
    constexpr std::size_t OPTION_INDENT = 2;
    std::string out;
    for (std::size_t i = 0; i < help.size(); ++i) {
        if (help[i] == '\n') {
            const std::size_t text = help.find_first_not_of(' ', i + 1);
            if (text != std::string::npos && text - (i + 1) > OPTION_INDENT) {
                out += ' ';
                i = text - 1;
                continue;
            }
        }
        out += help[i];
    }
    return out;
}

} // namespace skerry::test
