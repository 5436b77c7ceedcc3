// SPDX-License-Identifier: MIT
// The verbs that ask the station something, watch it, or give it one command.
#include "app/skerryctl/commands.h"
#include "app/skerryctl/connection.h"
#include "operator/ais_report.h"
#include "operator/sentences.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace skerry::ctl {

namespace {

// The signal handlers in RunWatch capture nothing, so the flag they set has to live outside the
// function. The watch loop reads it between two reads of the line.
std::atomic<bool> g_stop{false};

// One JSON object on a line of its own (bytes no UTF-8 can hold replaced).
std::string JsonLine(const nlohmann::ordered_json& j) {
    // Without the replace handler, dump would throw on bytes that are not UTF-8, and a noisy line
    // can carry such bytes. The indent of -1 keeps the object on one line, as readers that go line
    // by line expect.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace

// Sends nothing beyond the greeting: the version printed is the one Connect got from the
// handshake.
int RunInfo(const Global& g, bool json) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    if (json) {
        const nlohmann::ordered_json j{{"version", c->version}, {"port", g.port}};
        std::fputs(JsonLine(j).c_str(), stdout);
    } else {
        std::printf("%s on %s\n", c->version.c_str(), g.port.c_str());
    }
    return EXIT_OK;
}

namespace {

// What watch prints of each line that arrives, as text or one JSON object a
// line. A report is stamped with the station's time as the report gives it
// (its tag block on the air port, its own UTC fields otherwise), never this
// PC's clock, which runs at another pace than a simulated station's.
class Watcher {
public:
    Watcher(const Global& g, bool json) : port_(g.port), json_(json) {}

    int reports() const { return reports_; }

    // Strips the tag block, parses and classifies the line, then sends it one of two ways. Report
    // sentences go to the assembler, which may give back no event yet, while fragments are
    // outstanding; any other line is shown as it came, tag block included.
    void Take(const std::string& text) {
        std::optional<int64_t> tag;
        const op::Sentence s = op::ParseSentence(op::SplitTagBlock(text, tag));
        const op::LineKind kind = op::ClassifyLine(s);
        if (kind == op::LineKind::Report) {
            // Only a fragment that carries a time replaces the one held, so later fragments
            // without a tag block keep the time of an earlier one.
            if (tag) {
                reportTag_ = tag;
            }
            for (const auto& e : assembler_.Take(s)) {
                Show(e);
            }
            return;
        }
        // A report waiting for its next fragment is incomplete once anything else comes.
        Flush();
        ShowSentence(text, s, kind);
    }

    // Gives up on a report still waiting for fragments and shows it. RunWatch calls it at its end
    // too, so a half-received report is told and not silently lost.
    void Flush() {
        if (auto e = assembler_.Flush()) {
            Show(*e);
        }
    }

private:
    void Show(const op::AssemblyEvent& e) {
        if (e.kind == op::AssemblyEvent::Kind::Report) {
            ShowReport(e.report);
        } else {
            ShowDamaged(e);
        }
        // The time belongs to the report just shown. Left in place, it would stamp a following
        // report that has no tag block.
        reportTag_.reset();
        // Output to a pipe or a file is buffered in blocks; without the flush a program reading it
        // would see reports late.
        std::fflush(stdout);
    }

    void ShowReport(const op::AisReport& report) {
        const op::DecodedMessage m = op::DecodeMessage(report.bits);
        const std::string utc = op::StationUtcText(m, reportTag_);
        if (json_) {
            // ReportJson gets the time only when it came from a tag block, and an empty text
            // otherwise. `station_utc` is set in both cases.
            auto j = op::ReportJson(report, m, port_, reportTag_ ? utc : std::string());
            j["station_utc"] = utc;
            j["sentences"] = report.sentences;
            std::fputs(JsonLine(j).c_str(), stdout);
        } else {
            std::printf("[%s] %s", utc.c_str(), op::ReportText(report, m).c_str());
        }
        // Counts decoded reports only. Damaged ones and other sentences don't bring watch closer
        // to its count.
        ++reports_;
    }

    void ShowDamaged(const op::AssemblyEvent& e) {
        if (json_) {
            const nlohmann::ordered_json j{{"class", "ERROR"},
                                           {"device", port_},
                                           {"error", e.problem},
                                           {"sentences", e.report.sentences}};
            std::fputs(JsonLine(j).c_str(), stdout);
            return;
        }
        std::printf("BAD REPORT (%s):", e.problem.c_str());
        for (const auto& s : e.report.sentences) {
            std::printf(" %s", s.c_str());
        }
        std::printf("\n");
    }

    void ShowSentence(const std::string& text, const op::Sentence& s, op::LineKind kind) {
        const bool bad = s.checksum == op::ChecksumState::Bad;
        if (json_) {
            // Indexed by the value of `kind`, so the names must stand in the order in which
            // LineKind declares its kinds, and a new kind needs its name here. The name "report"
            // is not reached from Take, which handles reports earlier.
            const char* names[] = {"version", "dump",   "status",   "log",
                                   "trace",   "report", "sentence", "noise"};
            nlohmann::ordered_json j{{"class", "SENTENCE"},
                                     {"device", port_},
                                     {"kind", names[static_cast<int>(kind)]},
                                     {"text", text}};
            if (bad) {
                j["error"] = "bad checksum";
            }
            std::fputs(JsonLine(j).c_str(), stdout);
        } else {
            std::printf("%s%s\n", text.c_str(), bad ? "   (BAD CHECKSUM)" : "");
        }
        std::fflush(stdout);
    }

    std::string port_;
    bool json_;
    op::AisAssembler assembler_;
    std::optional<int64_t> reportTag_; // the tag block's time of the report being assembled
    int reports_ = 0;
};

} // namespace

// Opens the line without the greeting, so watching writes nothing to the station. A count or a
// time of zero or less means no limit; with neither, it runs until a signal or until the line
// closes.
int RunWatch(const Global& g, bool json, int count, double seconds) {
    auto line = OpenLine(g);
    if (!line) {
        return EXIT_LINE;
    }
    // Cleared before the handlers are installed, so a signal that comes right after them is not
    // wiped out.
    g_stop = false;
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    if (!json) {
        std::fprintf(stderr, "skerryctl: watching %s (Ctrl-C ends)\n", g.port.c_str());
    }
    Watcher watcher(g, json);
    using Clock = std::chrono::steady_clock;
    // 1.5 seconds becomes 1500 ms from now. Without a limit the end is the largest time there is,
    // and the time left is then always longer than one slice of reading.
    const auto end =
        seconds > 0 ? Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))
                    : Clock::time_point::max();
    while (!g_stop && (count <= 0 || watcher.reports() < count)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (seconds > 0 && left.count() <= 0) {
            break;
        }
        // Reads in slices of at most 200 ms so that a signal is noticed soon even on a silent
        // line. With 500 ms to go and nothing arriving, the slices are about 200, 200 and 100 ms.
        const auto text = line->ReadLine(
            std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(200)));
        if (text) {
            watcher.Take(*text);
        } else if (line->closed()) {
            // No text has two meanings: the slice ran out, and the loop goes on, or the line
            // closed, and watch ends with an error after showing what was pending.
            watcher.Flush();
            Fail(g.port + ": " + line->closeReason());
            return EXIT_LINE;
        }
    }
    watcher.Flush();
    return EXIT_OK;
}

// Sends the sentences as given, without a greeting first, then prints what arrives for
// `waitSeconds`. All texts are completed and checked before the line is opened, so the warnings
// come ahead of any traffic.
int RunSend(const Global& g, const std::vector<std::string>& sentences, double waitSeconds) {
    std::vector<std::string> texts;
    for (const std::string& given : sentences) {
        std::string text = op::WithChecksum(given);
        // WithChecksum leaves a wrong checksum standing, and that is allowed: sending a damaged
        // sentence on purpose is a use of this verb, so it warns and goes on.
        if (op::ParseSentence(text).checksum == op::ChecksumState::Bad) {
            Fail("warning: " + text +
                 " carries a checksum that does not match; the station "
                 "will drop it (sent as given)");
        }
        texts.push_back(text);
    }
    auto line = OpenLine(g);
    if (!line) {
        return EXIT_LINE;
    }
    Session session(*line, g.session);
    // Set before the first Send, so lines that Sync meets while it waits for its answer are
    // printed too.
    session.onOtherLine = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!session.Send(texts[i])) {
            Fail(line->closeReason());
            return EXIT_LINE;
        }
        // One pending command at a time: the next class-1 or class-4
        // command goes only once the station has read this one.
        if (op::CommandNeedsGap(texts[i]) && i + 1 < texts.size()) {
            std::string problem;
            if (!session.Sync(problem)) {
                Fail("after " + texts[i] + ": " + problem);
                return EXIT_LINE;
            }
        }
    }
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int64_t>(waitSeconds * 1000));
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // With a wait of zero this ends the loop at once, before anything is read.
        if (left.count() <= 0) {
            break;
        }
        auto text = line->ReadLine(left);
        if (!text) {
            // ReadLine returns nothing both when the time is up, the normal end here, and when the
            // line is gone, which is a failure.
            if (line->closed()) {
                Fail(line->closeReason());
                return EXIT_LINE;
            }
            break;
        }
        const op::Sentence s = op::ParseSentence(*text);
        std::printf("%s%s\n", text->c_str(),
                    s.checksum == op::ChecksumState::Bad ? "   (BAD CHECKSUM)" : "");
    }
    return EXIT_OK;
}

// Sends one command and confirms it with a version query. `what` only names the verb in the
// messages.
int RunCommand(const Global& g, const std::string& sentence, const std::string& what) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    Session& session = *c->session;
    session.onOtherLine = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
    std::string problem;
    if (!session.Send(sentence) || !session.Sync(problem)) {
        Fail(what + ": the station did not confirm " + sentence + ": " +
             (problem.empty() ? session.line().closeReason() : problem));
        return EXIT_LINE;
    }
    std::fprintf(stderr, "skerryctl: %s: sent %s\n", what.c_str(), sentence.c_str());
    return EXIT_OK;
}

int RunStatus(const Global& g, bool json) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    Session& session = *c->session;
    if (!session.Send(op::command::StatusLine())) {
        Fail(session.line().closeReason());
        return EXIT_LINE;
    }
    // The status line gets twice the usual time: with a session timeout of 1500 ms this waits up
    // to 3000 ms, the figure the failure message gives.
    const auto line = session.WaitFor(op::LineKind::Status, g.session.timeout * 2);
    if (!line) {
        Fail("no status line within " + std::to_string(2 * g.session.timeout.count()) + " ms");
        return EXIT_LINE;
    }
    std::string problem;
    const auto status = op::DecodeStatusLine(*line, problem);
    if (!status) {
        Fail("the status line was not taken: " + problem + ": " + *line);
        return EXIT_LINE;
    }
    if (json) {
        nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
        nlohmann::ordered_json adc = nlohmann::ordered_json::array();
        std::string reply;
        for (std::size_t i = 0; i < status->adc.size(); ++i) {
            // The shift binds before the mask, so this takes bit `i`, lowest first: inputs of
            // binary 0101 give 1, 0, 1, 0 for four channels. The loop runs over the analogue
            // channels, so their number also sets how many inputs are listed.
            inputs.push_back(status->statusInputs >> i & 1);
            adc.push_back(status->adc[i]);
        }
        for (uint8_t b : status->replyWindow) {
            reply += op::HexByte(b);
        }
        const nlohmann::ordered_json j{
            {"status_inputs", inputs}, {"analogue", adc}, {"reply_window", reply}, {"line", *line}};
        std::fputs(JsonLine(j).c_str(), stdout);
        return EXIT_OK;
    }
    std::printf("status inputs S1..S4: %d %d %d %d\n", status->statusInputs & 1,
                status->statusInputs >> 1 & 1, status->statusInputs >> 2 & 1,
                status->statusInputs >> 3 & 1);
    for (std::size_t i = 0; i < status->adc.size(); ++i) {
        // By this scale a reading of 102 stands for 2 volts.
        std::printf("analogue A%zu: %u (low byte; 51 counts per volt)\n", i + 1,
                    unsigned{status->adc[i]});
    }
    std::printf("reply window:");
    for (uint8_t b : status->replyWindow) {
        std::printf(" %02X", b);
    }
    std::printf("\n");
    return EXIT_OK;
}

} // namespace skerry::ctl
