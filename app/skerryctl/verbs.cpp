// SPDX-License-Identifier: MIT
#include "app/skerryctl/verbs.h"

#include <chrono>

namespace skerry::ctl {

// Keeps the verbs with what each runs, and runs the one chosen. The line's options are added to
// the program and to each LineVerb, but all write to the same variables, so their place on the
// command line does not matter. RunChosen must come after parsing, as it first turns the timeout
// into milliseconds.
VerbTable::VerbTable(CLI::App& app, Global& global) : g(global), app_(app) {
    AddLineOptions(app_);
}

void VerbTable::AddLineOptions(CLI::App& a) {
    a.add_option("--port", g.port,
                 "Where the station is: tcp:[HOST:]PORT or a serial device (default "
                 "$SKERRYCTL_PORT, else " +
                     std::string(DEFAULT_PORT) + ").")
        ->group("Line");
    a.add_option("--timeout", timeoutSeconds_,
                 "Seconds to wait for each version reply (default 1).")
        ->check(CLI::Range(0.05, 60.0))
        ->group("Line");
    a.add_option("--retries", g.session.retries, "Version queries before giving up (default 3).")
        ->check(CLI::Range(1, 100))
        ->group("Line");
    a.add_flag("-v,--verbose", g.session.verbose, "Show the station's other output on stderr.")
        ->group("Line");
}

CLI::App* VerbTable::LineVerb(const std::string& name, const std::string& help) {
    CLI::App* verb = app_.add_subcommand(name, help);
    AddLineOptions(*verb);
    return verb;
}

CLI::App* VerbTable::FileVerb(const std::string& name, const std::string& help) {
    return app_.add_subcommand(name, help);
}

void VerbTable::Runs(CLI::App* verb, std::function<int()> run) {
    runs_.emplace_back(verb, std::move(run));
}

int VerbTable::RunChosen() {
    // Drops fractions of a millisecond: 1.5 s gives 1500, and the lowest value accepted, 0.05,
    // gives 50.
    g.session.timeout = std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds_ * 1000));
    for (const auto& [verb, run] : runs_) {
        // A CLI::App converts to true once it has been parsed. A verb without a Runs entry is
        // passed over here.
        if (*verb) {
            return run();
        }
    }
    return EXIT_BAD_INPUT;
}

} // namespace skerry::ctl
