// SPDX-License-Identifier: MIT
// Misspelt words on skerryctl's command line: the first verb or option that
// names nothing where it stands, told with the nearest known word.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace skerry::ctl {

// "; did you mean 'status'?" for the known word nearest to `word` (a few
// edits away at most), or "" when none is near.
std::string Suggestion(const std::string& word, const std::vector<std::string>& known);

// "no verb 'stauts'; did you mean 'status'?" for the first word of the
// command line that names no verb or option of where it stands (an option of
// the program counts on every verb); nothing when all are known, and the
// parser checks the rest.
std::optional<std::string> UnknownWord(CLI::App& root, int argc, char** argv);

} // namespace skerry::ctl
