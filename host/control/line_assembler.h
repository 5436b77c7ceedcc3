// SPDX-License-Identifier: MIT
// Cuts what a control client sends into command lines, the same way for
// every transport. A line longer than MAX_LINE is no command: it is dropped
// whole, up to its end, and reported once there, however it arrived.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace skerry {

class LineAssembler {
public:
    static constexpr std::size_t MAX_LINE = 4096; // characters before the LF

    struct Line {
        std::string text; // without its LF; empty when overlong
        bool overlong = false;
    };

    // Takes bytes from the front of input up to and including the next LF.
    // Gives the line once it has ended; nothing when input ran out first
    // (what came of the line so far is kept for the next call).
    std::optional<Line> Next(std::string_view& input);
    // The end of input: the last line, when it had no LF.
    std::optional<Line> Finish();

private:
    std::string partial_;
    bool overlong_ = false;
};

} // namespace skerry
