// SPDX-License-Identifier: MIT
// skerryctl's verbs on its command line: each group adds its verbs, their
// options and what each runs; the line's options go on the program and on
// every verb that uses the line, so that they are taken before or after the
// verb and every such verb's help shows them.
#pragma once

#include "app/skerryctl/commands.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace skerry::ctl {

class VerbTable {
public:
    // The line's options of `app` (the program) fill `g`.
    VerbTable(CLI::App& app, Global& g);

    // A verb that talks to the station, with the line's options.
    CLI::App* LineVerb(const std::string& name, const std::string& help);
    // A verb that reads and writes files only.
    CLI::App* FileVerb(const std::string& name, const std::string& help);
    // What `verb` (a verb or a verb of a verb) runs once it is chosen.
    void Runs(CLI::App* verb, std::function<int()> run);

    // The parsed line's options into `g`; the run of the verb chosen, or
    // EXIT_BAD_INPUT when none is.
    int RunChosen();

    Global& g;

private:
    void AddLineOptions(CLI::App& a);

    CLI::App& app_;
    double timeoutSeconds_ = 1.0;
    std::vector<std::pair<CLI::App*, std::function<int()>>> runs_;
};

// dump, load, apply, lint, diff, schema, image decode and image encode.
void AddConfigurationVerbs(VerbTable& verbs);
// info, status, watch and send.
void AddQueryVerbs(VerbTable& verbs);
// The everyday commands: save, clear, trace, log-mode, test-pattern, channel, carrier.
void AddCommandVerbs(VerbTable& verbs);

} // namespace skerry::ctl
