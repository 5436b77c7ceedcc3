// SPDX-License-Identifier: MIT
#include "app/skerryctl/connection.h"

#include <cstdio>

namespace skerry::ctl {

void Fail(const std::string& text) {
    std::fprintf(stderr, "skerryctl: %s\n", text.c_str());
}

std::unique_ptr<Line> OpenLine(const Global& g) {
    std::string problem;
    auto line = Line::Open(g.port, problem);
    if (!line) {
        Fail(problem);
    }
    return line;
}

std::optional<Connected> Connect(const Global& g) {
    Connected c;
    c.line = OpenLine(g);
    if (!c.line) {
        return std::nullopt;
    }
    // The session works on the Line that `c.line` points to. That object stays where it is on the
    // heap when `c` is moved out to the caller; only the pointers move, so the session's line
    // remains valid there.
    c.session = std::make_unique<Session>(*c.line, g.session);
    std::string problem;
    auto version = c.session->Handshake(problem);
    if (!version) {
        Fail(problem);
        return std::nullopt;
    }
    c.version = *version;
    return c;
}

} // namespace skerry::ctl
