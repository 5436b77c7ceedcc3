// SPDX-License-Identifier: MIT
// skerryctl: the operator's tool for a Skerrylamp-S station, the simulator's
// or a real one on a serial line.
#include "app/skerryctl/cli_words.h"
#include "app/skerryctl/verbs.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace skerry;

const std::string FOOTER = R"(
The line: --port tcp:[HOST:]PORT (the simulator's --port tcp:..., HOST 127.0.0.1 unless
given) or the path of a serial device or pseudo-terminal (/dev/ttyUSB0, /dev/pts/7, the
simulator's pty: link), opened at 38400 baud 8N1. Default: $SKERRYCTL_PORT when it is set,
else tcp:127.0.0.1:10110. The line's options go before or after the verb.

Each verb has its own --help. The configuration file's keys: docs/configuration.md
(skerryctl schema --markdown), and as a JSON Schema: skerryctl schema.

Pacing: sentences go out one at a time at the line's pace (38400 baud). The station keeps
ONE pending command: two class-1 ($PKWO,1,...) or class-4 ($PKWO,4,...) commands whose
characters follow back to back can overwrite each other, so skerryctl sends the next such
command only after a version query behind the previous one has been answered.

Every sentence skerryctl builds carries a checksum, so that one damaged on the line is
dropped by the station rather than misread.

Exit status: 0 done; 1 the station's configuration differs from the file (apply), the two
configurations differ (diff) or lint has warnings; 2 bad input (command line, file or value;
nothing was sent); 3 no line, no answer, or an answer that could not be taken.
)";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);

    CLI::App app{"skerryctl: configure, query and watch a Skerrylamp-S AIS AtoN station.",
                 "skerryctl"};
    app.set_version_flag("--version", std::string("skerryctl ") + SKERRYCTL_VERSION,
                         "Print the version and exit.");
    app.require_subcommand(1);
    ctl::Global g;
    const char* envPort = std::getenv("SKERRYCTL_PORT");
    g.port = envPort != nullptr && *envPort != 0 ? envPort : ctl::DEFAULT_PORT;

    ctl::VerbTable verbs(app, g);
    ctl::AddQueryVerbs(verbs);
    ctl::AddConfigurationVerbs(verbs);
    ctl::AddCommandVerbs(verbs);
    // Set after the verbs, so that only the program's own help carries it.
    app.footer(FOOTER);

    if (const auto unknown = ctl::UnknownWord(app, argc, argv)) {
        std::fprintf(stderr, "skerryctl: %s\nRun with --help for more information.\n",
                     unknown->c_str());
        return ctl::EXIT_BAD_INPUT;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : ctl::EXIT_BAD_INPUT;
    }
    return verbs.RunChosen();
}
