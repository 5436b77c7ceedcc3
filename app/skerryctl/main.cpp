// skerryctl: the operator's tool for a Skerrylamp-S station, the simulator's
// or a real one on a serial line.
#include "app/skerryctl/commands.h"
#include "operator/sentences.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <cstdio>

namespace {

using namespace skerry;

const std::string FOOTER = R"(
The line: --port tcp:[HOST:]PORT (the simulator's --port tcp:..., HOST 127.0.0.1 unless
given) or the path of a serial device or pseudo-terminal (/dev/ttyUSB0, /dev/pts/7, the
simulator's pty: link), opened at 38400 baud 8N1. Default: tcp:127.0.0.1:10110.

Pacing: sentences go out one at a time at the line's pace (38400 baud). The station keeps
ONE pending command: two class-1 ($PKWO,1,...) or class-4 ($PKWO,4,...) commands whose
characters follow back to back can overwrite each other, so skerryctl sends the next such
command only after a version query behind the previous one has been answered.

Every sentence skerryctl builds carries a checksum, so that one damaged on the line is
dropped by the station rather than misread.

Exit status: 0 done; 1 the station's configuration differs from the file; 2 bad input
(command line, file or value; nothing was sent); 3 no line, no answer, or an answer that
could not be taken.
)";

struct Verb {
    const char* name;
    std::string sentence;
    const char* help;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);

    CLI::App app{"skerryctl: configure, query and watch a Skerrylamp-S AIS AtoN station."};
    app.footer(FOOTER);
    app.require_subcommand(1);
    ctl::Global g;
    g.port = ctl::DEFAULT_PORT;
    double timeout = 1.0;
    app.add_option("--port", g.port, "Where the station is (see below).");
    app.add_option("--timeout", timeout, "Seconds to wait for each version reply (default 1).")
        ->check(CLI::Range(0.05, 60.0));
    app.add_option("--retries", g.session.retries, "Version queries before giving up (default 3).")
        ->check(CLI::Range(1, 100));
    app.add_flag("-v,--verbose", g.session.verbose, "Show the station's other output on stderr.");

    auto* info = app.add_subcommand("info", "Ask the station for its version ($PKWO,2,0).");

    std::string format = "toml";
    auto* dump = app.add_subcommand(
        "dump", "Ask for the configuration dump ($PKWO,1,45,0,0) and print it decoded. The "
                "station reloads its stored configuration right after the dump (its dump "
                "command does both): unsaved changes are gone afterwards.");
    dump->add_option("--format", format, "toml (the layout apply reads) or json.")
        ->check(CLI::IsMember({"toml", "json"}));

    std::string file;
    bool save = false, dryRun = false;
    auto* apply = app.add_subcommand(
        "apply",
        "Check FILE, send the sentences that set it, read the dump back and compare it field "
        "by field; differences are printed and give exit status 1. The dump reloads the "
        "stored configuration (fields the file does not set return to their stored values), so "
        "after a match the sentences go out once more.");
    apply->add_option("FILE", file, "Configuration file (TOML).")->required();
    apply->add_flag("--save", save,
                    "Then save ($PKWO,1,44,0,0), and check the stored configuration.");
    apply->add_flag("--dry-run", dryRun, "Print the sentences; send nothing.");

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

    bool json = false;
    int count = 0;
    double seconds = 0;
    auto* watch = app.add_subcommand(
        "watch", "Print each !AIVDO/!AIVDM report decoded, and every other sentence as it is.");
    watch->add_flag("--json", json, "One JSON object a line (gpsd's AIS field names).");
    watch->add_option("--count", count, "Stop after this many reports.");
    watch->add_option("--for", seconds, "Stop after this many seconds.");

    std::vector<std::string> sentences;
    double wait = 1.0;
    auto* send = app.add_subcommand(
        "send", "Send sentences (the $ and the checksum are added when missing) and print "
                "what arrives within --wait seconds.");
    send->add_option("SENTENCE", sentences, "Sentences, such as PKWO,2,0.")->required();
    send->add_option("--wait", wait, "Seconds to print replies (default 1).")
        ->check(CLI::Range(0.0, 3600.0));

    auto* status = app.add_subcommand("status", "Ask for the status line (" +
                                                    op::command::StatusLine() + ") and decode it.");

    const std::vector<Verb> verbs = {
        {"save", op::command::Save(), "Save the configuration to the EEPROM"},
        {"clear", op::command::Clear(), "Clear the whole EEPROM"},
    };
    std::vector<std::pair<CLI::App*, const Verb*>> verbApps;
    for (const Verb& v : verbs) {
        verbApps.emplace_back(app.add_subcommand(v.name, std::string(v.help) + ": " + v.sentence),
                              &v);
    }
    auto* load = app.add_subcommand(
        "load", "Reload the stored configuration: " + op::command::LoadAndDump() +
                    " (the station shows its dump of the record before the reload, which is "
                    "printed).");
    load->add_option("--format", format, "toml or json.")->check(CLI::IsMember({"toml", "json"}));

    int level = 0;
    auto* trace =
        app.add_subcommand("trace", "Trace level: $PKWO,1,43,LEVEL,0 (" + op::command::Trace(2) +
                                        " for 2);"
                                        " 1 beacon receiver, 2 EPFD, 3 events, 0 none.");
    trace->add_option("LEVEL", level, "0..3")->required()->check(CLI::Range(0, 255));

    std::string mode, channel = "A";
    auto* logMode = app.add_subcommand(
        "log-mode", "Log mode: on " + op::command::LogOn() + ", off " + op::command::LogOff() +
                        ", send [A|B] transmits the AtoN report once in log mode (" +
                        op::command::SendOnce('A') + " / " + op::command::SendOnce('B') + ").");
    logMode->add_option("MODE", mode, "on, off or send")
        ->required()
        ->check(CLI::IsMember({"on", "off", "send"}));
    logMode->add_option("CHANNEL", channel, "A or B (send only)")->check(CLI::IsMember({"A", "B"}));

    int pattern = 4;
    auto* testPattern = app.add_subcommand(
        "test-pattern", "Send transmitter test pattern CODE 4..14: $PKWO,4,CODE,0,0 (" +
                            op::command::TestPattern(4) + " for 4).");
    testPattern->add_option("CODE", pattern, "4..14")->required()->check(CLI::Range(4, 14));

    std::string which;
    auto* channelCmd = app.add_subcommand("channel", "Select the transmitter's channel: A " +
                                                         op::command::SelectChannel('A') + ", B " +
                                                         op::command::SelectChannel('B') + ".");
    channelCmd->add_option("CHANNEL", which, "A or B")
        ->required()
        ->check(CLI::IsMember({"A", "B"}));

    std::string onOff;
    auto* carrier =
        app.add_subcommand("carrier", "Transmitter carrier test: on " + op::command::Carrier(true) +
                                          ", off " + op::command::Carrier(false) + ".");
    carrier->add_option("STATE", onOff, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : ctl::EXIT_BAD_INPUT;
    }
    g.session.timeout = std::chrono::milliseconds(static_cast<int64_t>(timeout * 1000));

    if (*info) {
        return ctl::RunInfo(g);
    }
    if (*dump) {
        return ctl::RunDump(g, format);
    }
    if (*apply) {
        return ctl::RunApply(g, file, save, dryRun);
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
        return ctl::RunStatus(g);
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
