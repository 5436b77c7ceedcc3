// SPDX-License-Identifier: MIT
// The line to the station opened, and the station greeted: what every verb
// that talks to the station starts with.
#pragma once

#include "app/skerryctl/commands.h"
#include "app/skerryctl/line.h"
#include "app/skerryctl/session.h"

#include <memory>
#include <optional>
#include <string>

namespace skerry::ctl {

// "skerryctl: TEXT" on standard error.
void Fail(const std::string& text);

// The line of `g`, or nothing (told on standard error).
std::unique_ptr<Line> OpenLine(const Global& g);

struct Connected {
    std::unique_ptr<Line> line;
    std::unique_ptr<Session> session;
    std::string version;
};

// Opens the line and asks who is there; nothing (told) when no one answers.
std::optional<Connected> Connect(const Global& g);

} // namespace skerry::ctl
