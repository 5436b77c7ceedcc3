// skerryctl: the operator's tool for a Skerrylamp-S station, the simulator's
// or a real one on a serial line.
#include "app/skerryctl/commands.h"
#include "operator/sentences.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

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

// Edit distance, for the nearest of the known words to a misspelt one.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string Suggestion(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
    for (const std::string& k : known) {
        const std::size_t d = Distance(word, k);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
    for (const CLI::Option* o : app.get_options()) {
        if (o->check_name(name)) {
            return o;
        }
    }
    return nullptr;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& l : o->get_lnames()) {
            names.push_back("--" + l);
        }
        for (const std::string& s : o->get_snames()) {
            names.push_back("-" + s);
        }
    }
    return names;
}

// The first word of the command line that names no verb or option of where it
// stands, told with the nearest that does; nothing when all are known (the
// parser then checks the rest).
std::optional<std::string> UnknownWord(CLI::App& root, int argc, char** argv) {
    CLI::App* at = &root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            return std::nullopt;
        }
        if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            const bool isLong = arg.rfind("--", 0) == 0;
            const std::string name = isLong ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
            const CLI::Option* o = FindOption(*at, name);
            if (o == nullptr && at != &root) {
                o = FindOption(root, name);
            }
            if (o == nullptr) {
                std::vector<std::string> known = OptionNames(*at);
                if (at != &root) {
                    const auto more = OptionNames(root);
                    known.insert(known.end(), more.begin(), more.end());
                }
                const std::string where =
                    at == &root ? std::string() : " for '" + at->get_name() + "'";
                return "no option '" + name + "'" + where + Suggestion(name, known);
            }
            const bool valueJoined = isLong ? arg.find('=') != std::string::npos : arg.size() > 2;
            if (o->get_type_size() != 0 && !valueJoined) {
                ++i; // its value
            }
            continue;
        }
        const auto subs = at->get_subcommands([](CLI::App*) { return true; });
        if (subs.empty()) {
            continue; // an operand of the verb
        }
        CLI::App* next = nullptr;
        std::vector<std::string> verbs;
        for (CLI::App* sub : subs) {
            verbs.push_back(sub->get_name());
            if (sub->check_name(arg)) {
                next = sub;
            }
        }
        if (next == nullptr) {
            if (at != &root && at->get_require_subcommand_min() == 0) {
                continue;
            }
            return "no verb '" + arg + "'" +
                   (at == &root ? std::string() : " of '" + at->get_name() + "'") +
                   Suggestion(arg, verbs);
        }
        at = next;
    }
    return std::nullopt;
}

struct Verb {
    const char* name;
    std::string sentence;
    const char* help;
};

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
    double timeout = 1.0;
    // The line's options, on the program and on every verb that uses the
    // line, so that they go before or after the verb and each verb's help
    // shows them.
    const auto lineOptions = [&](CLI::App* a) {
        a->add_option("--port", g.port,
                      "Where the station is: tcp:[HOST:]PORT or a serial device (default "
                      "$SKERRYCTL_PORT, else " +
                          std::string(ctl::DEFAULT_PORT) + ").")
            ->group("Line");
        a->add_option("--timeout", timeout, "Seconds to wait for each version reply (default 1).")
            ->check(CLI::Range(0.05, 60.0))
            ->group("Line");
        a->add_option("--retries", g.session.retries,
                      "Version queries before giving up (default 3).")
            ->check(CLI::Range(1, 100))
            ->group("Line");
        a->add_flag("-v,--verbose", g.session.verbose, "Show the station's other output on stderr.")
            ->group("Line");
        return a;
    };
    lineOptions(&app);

    bool json = false;
    auto* info =
        lineOptions(app.add_subcommand("info", "Ask the station for its version ($PKWO,2,0)."));
    info->add_flag("--json", json, "One JSON object: version and port.");

    std::string format = "toml";
    auto* dump = lineOptions(app.add_subcommand(
        "dump", "Ask for the configuration dump ($PKWO,1,45,0,0) and print it decoded. The "
                "station reloads its stored configuration right after the dump (its dump "
                "command does both): unsaved changes are gone afterwards."));
    dump->add_option("--format", format, "toml (the layout apply reads) or json.")
        ->check(CLI::IsMember({"toml", "json"}));

    std::string file;
    bool save = false, dryRun = false, strict = false;
    auto* apply = lineOptions(app.add_subcommand(
        "apply",
        "Check FILE (as lint does), send the sentences that set it, read the dump back and "
        "compare it field by field; differences are printed and give exit status 1. The dump "
        "reloads the stored configuration (fields the file does not set return to their stored "
        "values), so after a match the sentences go out once more."));
    apply->add_option("FILE", file, "Configuration file (TOML).")->required();
    apply->add_flag("--save", save,
                    "Then save ($PKWO,1,44,0,0), and check the stored configuration.");
    apply->add_flag("--dry-run", dryRun, "Print the sentences; send nothing.");
    apply->add_flag("--strict", strict, "Send nothing when lint has warnings about FILE.");

    bool lintImage = false;
    auto* lint = app.add_subcommand(
        "lint", "Check FILE for what the station would accept but not do as meant (a report "
                "slot too soon after its wake slot, bursts that overlap, a message 8 without "
                "observations, a radius no position can reach), with FILE:LINE and the reason. "
                "Exit status 0 clean, 1 warnings, 2 errors (or warnings with --strict).");
    lint->add_option("FILE", file, "Configuration file (TOML).")->required();
    lint->add_flag("--strict", strict, "Warnings give exit status 2, as errors do.");
    lint->add_flag("--image", lintImage,
                   "Check it as image encode reads it ([station], [reserved] and [image] too).");

    std::string sideA, sideB;
    auto* diff = lineOptions(app.add_subcommand(
        "diff", "Compare two configurations field by field, in the file's layout. Each of A "
                "and B is a configuration file, an EEPROM image (a 2048-byte file) or the word "
                "'station' (the station on the line, by its dump; write ./station for a file "
                "of that name). Exit status 0 the same, 1 they differ, 2 bad input, 3 no "
                "line."));
    diff->add_option("A", sideA, "First configuration.")->required();
    diff->add_option("B", sideB, "Second configuration.")->required();

    bool markdown = false;
    auto* schema = app.add_subcommand(
        "schema", "Print the JSON Schema of the configuration file (for an editor to complete "
                  "and check it), or with --markdown its reference, docs/configuration.md.");
    schema->add_flag("--markdown", markdown, "The reference document instead.");

    auto* image = app.add_subcommand("image", "The EEPROM image file (AT24C16.DAT), offline.");
    image->require_subcommand(1);
    std::string imagePath, output;
    auto* decode = image->add_subcommand("decode", "Print the image's configuration decoded.");
    decode->add_option("IMAGE", imagePath, "The 2048-byte image.")->required();
    decode->add_option("--format", format, "toml or json.")->check(CLI::IsMember({"toml", "json"}));
    auto* encode = image->add_subcommand(
        "encode", "Write FILE into an image; bytes it does not describe are kept when OUTPUT "
                  "exists.");
    encode->add_option("FILE", file, "Configuration file (TOML).")->required();
    encode->add_option("-o,--output", output, "The image to write.")->required();

    int count = 0;
    double seconds = 0;
    auto* watch = lineOptions(app.add_subcommand(
        "watch", "Print each !AIVDO/!AIVDM report decoded, stamped with the station's UTC as "
                 "the report gives it (a \\c: tag block, message 8's day and time, message "
                 "21's second), and every other sentence as it is."));
    watch->add_flag("--json", json, "One JSON object a line (gpsd's AIS field names).");
    watch->add_option("--count", count, "Stop after this many reports.");
    watch->add_option("--for", seconds, "Stop after this many seconds.");

    std::vector<std::string> sentences;
    double wait = 1.0;
    auto* send = lineOptions(app.add_subcommand(
        "send", "Send sentences (the $ and the checksum are added when missing) and print "
                "what arrives within --wait seconds."));
    send->add_option("SENTENCE", sentences, "Sentences, such as PKWO,2,0.")->required();
    send->add_option("--wait", wait, "Seconds to print replies (default 1).")
        ->check(CLI::Range(0.0, 3600.0));

    auto* status = lineOptions(app.add_subcommand(
        "status", "Ask for the status line (" + op::command::StatusLine() + ") and decode it."));
    status->add_flag("--json", json, "One JSON object: inputs, analogue readings, reply window.");

    const std::vector<Verb> verbs = {
        {"save", op::command::Save(), "Save the configuration to the EEPROM"},
        {"clear", op::command::Clear(), "Clear the whole EEPROM"},
    };
    std::vector<std::pair<CLI::App*, const Verb*>> verbApps;
    for (const Verb& v : verbs) {
        verbApps.emplace_back(
            lineOptions(app.add_subcommand(v.name, std::string(v.help) + ": " + v.sentence)), &v);
    }
    auto* load = lineOptions(app.add_subcommand(
        "load", "Reload the stored configuration: " + op::command::LoadAndDump() +
                    " (the station shows its dump of the record before the reload, which is "
                    "printed)."));
    load->add_option("--format", format, "toml or json.")->check(CLI::IsMember({"toml", "json"}));

    int level = 0;
    auto* trace = lineOptions(
        app.add_subcommand("trace", "Trace level: $PKWO,1,43,LEVEL,0 (" + op::command::Trace(2) +
                                        " for 2);"
                                        " 1 beacon receiver, 2 EPFD, 3 events, 0 none."));
    trace->add_option("LEVEL", level, "0..3")->required()->check(CLI::Range(0, 255));

    std::string mode, channel = "A";
    auto* logMode = lineOptions(app.add_subcommand(
        "log-mode", "Log mode: on " + op::command::LogOn() + ", off " + op::command::LogOff() +
                        ", send [A|B] transmits the AtoN report once in log mode (" +
                        op::command::SendOnce('A') + " / " + op::command::SendOnce('B') + ")."));
    logMode->add_option("MODE", mode, "on, off or send")
        ->required()
        ->check(CLI::IsMember({"on", "off", "send"}));
    logMode->add_option("CHANNEL", channel, "A or B (send only)")->check(CLI::IsMember({"A", "B"}));

    int pattern = 4;
    auto* testPattern = lineOptions(app.add_subcommand(
        "test-pattern", "Send transmitter test pattern CODE 4..14: $PKWO,4,CODE,0,0 (" +
                            op::command::TestPattern(4) + " for 4)."));
    testPattern->add_option("CODE", pattern, "4..14")->required()->check(CLI::Range(4, 14));

    std::string which;
    auto* channelCmd = lineOptions(app.add_subcommand(
        "channel", "Select the transmitter's channel: A " + op::command::SelectChannel('A') +
                       ", B " + op::command::SelectChannel('B') + "."));
    channelCmd->add_option("CHANNEL", which, "A or B")
        ->required()
        ->check(CLI::IsMember({"A", "B"}));

    std::string onOff;
    auto* carrier = lineOptions(
        app.add_subcommand("carrier", "Transmitter carrier test: on " + op::command::Carrier(true) +
                                          ", off " + op::command::Carrier(false) + "."));
    carrier->add_option("STATE", onOff, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));

    // Set after the verbs, so that only the program's own help carries it.
    app.footer(FOOTER);

    if (const auto unknown = UnknownWord(app, argc, argv)) {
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
    g.session.timeout = std::chrono::milliseconds(static_cast<int64_t>(timeout * 1000));

    if (*info) {
        return ctl::RunInfo(g, json);
    }
    if (*dump) {
        return ctl::RunDump(g, format);
    }
    if (*apply) {
        return ctl::RunApply(g, file, save, dryRun, strict);
    }
    if (*lint) {
        return ctl::RunLint(file, lintImage, strict);
    }
    if (*diff) {
        return ctl::RunDiff(g, sideA, sideB);
    }
    if (*schema) {
        return ctl::RunSchema(markdown);
    }
    if (*decode) {
        return ctl::RunImageDecode(imagePath, format);
    }
    if (*encode) {
        return ctl::RunImageEncode(file, output);
    }
    if (*watch) {
        return ctl::RunWatch(g, json, count, seconds);
    }
    if (*send) {
        return ctl::RunSend(g, sentences, wait);
    }
    if (*status) {
        return ctl::RunStatus(g, json);
    }
    if (*load) {
        return ctl::RunLoad(g, format);
    }
    for (const auto& [sub, verb] : verbApps) {
        if (*sub) {
            return ctl::RunCommand(g, verb->sentence, verb->name);
        }
    }
    if (*trace) {
        return ctl::RunCommand(g, op::command::Trace(level), "trace");
    }
    if (*logMode) {
        const std::string sentence = mode == "on"    ? op::command::LogOn()
                                     : mode == "off" ? op::command::LogOff()
                                                     : op::command::SendOnce(channel[0]);
        return ctl::RunCommand(g, sentence, "log-mode " + mode);
    }
    if (*testPattern) {
        return ctl::RunCommand(g, op::command::TestPattern(pattern), "test-pattern");
    }
    if (*channelCmd) {
        return ctl::RunCommand(g, op::command::SelectChannel(which[0]), "channel");
    }
    if (*carrier) {
        return ctl::RunCommand(g, op::command::Carrier(onOff == "on"), "carrier");
    }
    return ctl::EXIT_BAD_INPUT;
}
