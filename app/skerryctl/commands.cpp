#include "app/skerryctl/commands.h"

#include "app/skerryctl/output.h"
#include "operator/ais_report.h"
#include "operator/config_diff.h"
#include "operator/config_file.h"
#include "operator/config_keys.h"
#include "operator/config_lint.h"
#include "operator/sentences.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

namespace skerry::ctl {

namespace {

// Sentences between two version queries while applying: a lost line shows
// within this many sentences, and the report says how far the station got.
constexpr std::size_t CONFIRM_EVERY = 10;

std::atomic<bool> g_stop{false};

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

// Opens the line and asks who is there.
struct Connected {
    std::unique_ptr<Line> line;
    std::unique_ptr<Session> session;
    std::string version;
};

std::optional<Connected> Connect(const Global& g) {
    Connected c;
    c.line = OpenLine(g);
    if (!c.line) {
        return std::nullopt;
    }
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

// A file read and checked: its problems (which stop it), the notices about
// old spellings and the warnings of lint, each on standard error.
struct Checked {
    op::ConfigLoad load;
    std::vector<op::ConfigProblem> warnings;
};

Checked CheckFile(const std::string& file, op::Target target) {
    Checked c{op::LoadConfig(file, target), {}};
    for (const auto& p : c.load.problems) {
        std::fprintf(stderr, "%s\n", p.Text().c_str());
    }
    for (const auto& n : c.load.notices) {
        op::ConfigProblem shown = n;
        shown.message = "notice: " + n.message;
        std::fprintf(stderr, "%s\n", shown.Text().c_str());
    }
    if (c.load.file) {
        c.warnings = op::LintConfig(*c.load.file);
        for (const auto& w : c.warnings) {
            op::ConfigProblem shown = w;
            shown.message = "warning: " + w.message;
            std::fprintf(stderr, "%s\n", shown.Text().c_str());
        }
    }
    return c;
}

std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void PrintDifferences(const std::vector<op::ConfigDifference>& differences,
                      const std::string& file) {
    for (const auto& d : differences) {
        std::printf("differs: %s: %s has %s, the station has %s\n", d.field.c_str(), file.c_str(),
                    d.wanted.c_str(), d.found.c_str());
    }
}

// Sends the planned sentences, a version query after every CONFIRM_EVERY of
// them and after the last. `confirmed` counts the sentences the station is
// known to have read.
bool SendConfirmed(Session& session, const std::vector<op::PlannedSentence>& sentences,
                   const std::string& label, std::size_t& confirmed, std::string& problem) {
    Progress progress(label, sentences.size());
    confirmed = 0;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        progress.Step(i, sentences[i].what);
        if (!session.Send(sentences[i].text)) {
            problem = session.line().closeReason();
            return false;
        }
        const bool last = i + 1 == sentences.size();
        if (last || (i + 1) % CONFIRM_EVERY == 0) {
            if (!session.Sync(problem)) {
                return false;
            }
            confirmed = i + 1;
        }
    }
    progress.Step(sentences.size(), "");
    return true;
}

std::string HowFar(const std::vector<op::PlannedSentence>& sentences, std::size_t confirmed) {
    std::string text = "the station confirmed " + std::to_string(confirmed) + " of " +
                       std::to_string(sentences.size()) + " sentences";
    if (confirmed > 0) {
        text += " (through " + sentences[confirmed - 1].what + ")";
    }
    return text;
}

int PrintDump(Session& session, const std::string& format, const std::string& origin) {
    std::string problem;
    const op::DumpDecode dump = session.RequestDump(problem);
    if (!dump.config) {
        Fail(problem);
        return EXIT_LINE;
    }
    std::fputs(RenderConfig(*dump.config, op::RecordSource::Dump, nullptr, format, origin).c_str(),
               stdout);
    return EXIT_OK;
}

} // namespace

int RunInfo(const Global& g, bool json) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    if (json) {
        const nlohmann::ordered_json j{{"version", c->version}, {"port", g.port}};
        std::printf("%s\n",
                    j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::printf("%s on %s\n", c->version.c_str(), g.port.c_str());
    }
    return EXIT_OK;
}

int RunDump(const Global& g, const std::string& format) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    return PrintDump(*c->session, format, g.port);
}

int RunLoad(const Global& g, const std::string& format) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    std::fprintf(stderr, "skerryctl: the station reloads its stored configuration; the dump "
                         "below shows the record as it was before the reload\n");
    return PrintDump(*c->session, format, g.port + " (before the reload)");
}

int RunApply(const Global& g, const std::string& file, bool save, bool dryRun, bool strict) {
    const Checked checked = CheckFile(file, op::Target::Line);
    const op::ConfigLoad& load = checked.load;
    if (!load.file) {
        Fail("nothing was sent: " + Plural(load.problems.size(), "problem") + " in " + file);
        return EXIT_BAD_INPUT;
    }
    if (strict && !checked.warnings.empty()) {
        Fail("nothing was sent: " + Plural(checked.warnings.size(), "warning") + " about " + file +
             " and --strict");
        return EXIT_BAD_INPUT;
    }
    for (const auto& note : load.notes) {
        std::fprintf(stderr, "skerryctl: %s: %s\n", file.c_str(), note.c_str());
    }
    const op::ConfigFile& config = *load.file;
    const auto sentences = op::ConfigSentences(config);
    if (dryRun) {
        for (const auto& s : sentences) {
            std::printf("%s\n", s.text.c_str());
        }
        if (save) {
            std::printf("%s\n", op::command::Save().c_str());
        }
        return EXIT_OK;
    }
    if (sentences.empty()) {
        Fail(file + " sets nothing the station takes over the line");
        return EXIT_BAD_INPUT;
    }

    auto c = Connect(g);
    if (!c) {
        Fail("nothing was sent");
        return EXIT_LINE;
    }
    Session& session = *c->session;
    std::size_t confirmed = 0;
    std::string problem;
    const auto lost = [&](const std::string& stage) {
        Fail(stage + ": " + problem + "; " + HowFar(sentences, confirmed) +
             ". The line may be broken (cable unplugged, station reset). Nothing was saved: the "
             "station keeps its stored configuration until it is told to save.");
        return EXIT_LINE;
    };
    if (!SendConfirmed(session, sentences, "sending", confirmed, problem)) {
        return lost("the station stopped answering");
    }

    // The station's dump command reloads the stored record after showing
    // it, so the comparison sees what was sent and the station is then back
    // at its stored configuration.
    op::DumpDecode dump = session.RequestDump(problem);
    if (!dump.config) {
        return lost("no dump to compare with");
    }
    const auto differences = op::CompareConfig(config, *dump.config);
    if (!config.metHydro.empty()) {
        std::fprintf(stderr, "skerryctl: the met/hydro values were sent; the dump does not "
                             "hold them (skerryctl watch shows them in the next message 8)\n");
    }
    if (!differences.empty()) {
        PrintDifferences(differences, file);
        Fail(std::to_string(differences.size()) + " field" + (differences.size() == 1 ? "" : "s") +
             " of " + file + " differ" + (differences.size() == 1 ? "s" : "") +
             " from the station's dump; nothing was saved, and the station has reloaded its "
             "stored configuration");
        return EXIT_DIFFERS;
    }

    // The comparison passed; the reload undid the configuration, so it goes
    // out again, and only then the save.
    if (!SendConfirmed(session, sentences, "sending again", confirmed, problem)) {
        return lost("the station stopped answering while the configuration went out again");
    }
    if (!save) {
        std::printf("applied %zu sentences to the station on %s; its configuration matches %s "
                    "(not saved: --save stores it)\n",
                    sentences.size(), g.port.c_str(), file.c_str());
        return EXIT_OK;
    }
    if (!session.Send(op::command::Save()) || !session.Sync(problem)) {
        Fail("the save command may not have reached the station: " + problem);
        return EXIT_LINE;
    }
    // The first dump shows the record that was saved; the reload after it
    // brings the stored image back, which the second dump shows.
    for (const char* what : {"the record after the save", "the stored configuration"}) {
        dump = session.RequestDump(problem);
        if (!dump.config) {
            Fail(std::string("saved, but no dump to check ") + what + ": " + problem);
            return EXIT_LINE;
        }
        const auto after = op::CompareConfig(config, *dump.config);
        if (!after.empty()) {
            PrintDifferences(after, file);
            Fail(std::string("saved, but ") + what + " differs from " + file);
            return EXIT_DIFFERS;
        }
    }
    std::printf("applied %zu sentences to the station on %s and saved; its stored "
                "configuration matches %s\n",
                sentences.size(), g.port.c_str(), file.c_str());
    return EXIT_OK;
}

int RunImageDecode(const std::string& imagePath, const std::string& format) {
    op::EepromImage image{};
    std::string problem;
    if (!op::ReadImage(imagePath, image, problem)) {
        Fail(problem);
        return EXIT_BAD_INPUT;
    }
    const StationConfig config = op::ConfigOfImage(image);
    std::fputs(RenderConfig(config, op::RecordSource::Image, &image, format, imagePath).c_str(),
               stdout);
    return EXIT_OK;
}

int RunImageEncode(const std::string& file, const std::string& output) {
    const Checked checked = CheckFile(file, op::Target::Image);
    const op::ConfigLoad& load = checked.load;
    if (!load.file) {
        Fail(output + " was not written: " + std::to_string(load.problems.size()) + " problem" +
             (load.problems.size() == 1 ? "" : "s") + " in " + file);
        return EXIT_BAD_INPUT;
    }
    if (!load.file->metHydro.empty()) {
        std::fprintf(stderr,
                     "skerryctl: %s: the met/hydro values are not part of the stored "
                     "record and are left out of the image\n",
                     file.c_str());
    }
    op::EepromImage image{};
    std::string problem;
    std::error_code ec;
    const bool existing = std::filesystem::exists(output, ec);
    if (existing && !op::ReadImage(output, image, problem)) {
        Fail(problem + "; it was left as it is");
        return EXIT_BAD_INPUT;
    }
    op::ApplyConfig(*load.file, image);
    if (!op::WriteImage(output, image, problem)) {
        Fail(problem);
        return EXIT_BAD_INPUT;
    }
    std::printf("%s %s from %s%s\n", existing ? "updated" : "wrote", output.c_str(), file.c_str(),
                existing ? " (bytes the file does not describe kept as they were)" : "");
    return EXIT_OK;
}

int RunWatch(const Global& g, bool json, int count, double seconds) {
    auto line = OpenLine(g);
    if (!line) {
        return EXIT_LINE;
    }
    g_stop = false;
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    if (!json) {
        std::fprintf(stderr, "skerryctl: watching %s (Ctrl-C ends)\n", g.port.c_str());
    }
    op::AisAssembler assembler;
    int reports = 0;
    const auto end = seconds > 0
                         ? std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))
                         : std::chrono::steady_clock::time_point::max();
    // The station's time of a report is what the report says (its tag block on
    // the air port, its own UTC fields otherwise), never this PC's clock, which
    // runs at another pace than a simulated station's.
    std::optional<int64_t> reportTag;
    const auto showEvent = [&](const op::AssemblyEvent& e) {
        if (e.kind == op::AssemblyEvent::Kind::Report) {
            const op::DecodedMessage m = op::DecodeMessage(e.report.bits);
            const std::string utc = op::StationUtcText(m, reportTag);
            if (json) {
                auto j = op::ReportJson(e.report, m, g.port, reportTag ? utc : std::string());
                j["station_utc"] = utc;
                j["sentences"] = e.report.sentences;
                std::printf(
                    "%s\n",
                    j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            } else {
                std::printf("[%s] %s", utc.c_str(), op::ReportText(e.report, m).c_str());
            }
            ++reports;
        } else if (json) {
            nlohmann::ordered_json j{{"class", "ERROR"},
                                     {"device", g.port},
                                     {"error", e.problem},
                                     {"sentences", e.report.sentences}};
            std::printf("%s\n", j.dump().c_str());
        } else {
            std::printf("BAD REPORT (%s):", e.problem.c_str());
            for (const auto& s : e.report.sentences) {
                std::printf(" %s", s.c_str());
            }
            std::printf("\n");
        }
        reportTag.reset();
        std::fflush(stdout);
    };
    while (!g_stop && (count <= 0 || reports < count)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (seconds > 0 && left.count() <= 0) {
            break;
        }
        auto text = line->ReadLine(
            std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(200)));
        if (!text) {
            if (line->closed()) {
                if (auto e = assembler.Flush()) {
                    showEvent(*e);
                }
                Fail(g.port + ": " + line->closeReason());
                return EXIT_LINE;
            }
            continue;
        }
        std::optional<int64_t> tag;
        const std::string body(op::SplitTagBlock(*text, tag));
        const op::Sentence s = op::ParseSentence(body);
        const op::LineKind kind = op::ClassifyLine(s);
        if (kind == op::LineKind::Report) {
            if (tag) {
                reportTag = tag;
            }
            for (const auto& e : assembler.Take(s)) {
                showEvent(e);
            }
            continue;
        }
        // A report waiting for its next fragment is incomplete once anything else comes.
        if (auto e = assembler.Flush()) {
            showEvent(*e);
        }
        if (json) {
            const char* names[] = {"version", "dump",   "status",   "log",
                                   "trace",   "report", "sentence", "noise"};
            nlohmann::ordered_json j{{"class", "SENTENCE"},
                                     {"device", g.port},
                                     {"kind", names[static_cast<int>(kind)]},
                                     {"text", *text}};
            if (s.checksum == op::ChecksumState::Bad) {
                j["error"] = "bad checksum";
            }
            std::printf("%s\n",
                        j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        } else {
            std::printf("%s%s\n", text->c_str(),
                        s.checksum == op::ChecksumState::Bad ? "   (BAD CHECKSUM)" : "");
        }
        std::fflush(stdout);
    }
    if (auto e = assembler.Flush()) {
        showEvent(*e);
    }
    return EXIT_OK;
}

int RunSend(const Global& g, const std::vector<std::string>& sentences, double waitSeconds) {
    std::vector<std::string> texts;
    for (const std::string& given : sentences) {
        std::string text = op::WithChecksum(given);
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
        if (left.count() <= 0) {
            break;
        }
        auto text = line->ReadLine(left);
        if (!text) {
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
        for (int i = 0; i < 4; ++i) {
            inputs.push_back(status->statusInputs >> i & 1);
            adc.push_back(status->adc[i]);
        }
        for (uint8_t b : status->replyWindow) {
            reply += op::HexByte(b);
        }
        const nlohmann::ordered_json j{
            {"status_inputs", inputs}, {"analogue", adc}, {"reply_window", reply}, {"line", *line}};
        std::printf("%s\n",
                    j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return EXIT_OK;
    }
    std::printf("status inputs S1..S4: %d %d %d %d\n", status->statusInputs & 1,
                status->statusInputs >> 1 & 1, status->statusInputs >> 2 & 1,
                status->statusInputs >> 3 & 1);
    for (int i = 0; i < 4; ++i) {
        std::printf("analogue A%d: %u (low byte; 51 counts per volt)\n", i + 1, status->adc[i]);
    }
    std::printf("reply window:");
    for (uint8_t b : status->replyWindow) {
        std::printf(" %02X", b);
    }
    std::printf("\n");
    return EXIT_OK;
}

int RunLint(const std::string& file, bool image, bool strict) {
    const Checked checked = CheckFile(file, image ? op::Target::Image : op::Target::Line);
    if (!checked.load.file) {
        Fail(Plural(checked.load.problems.size(), "problem") + " in " + file);
        return EXIT_BAD_INPUT;
    }
    for (const auto& note : checked.load.notes) {
        std::fprintf(stderr, "skerryctl: %s: %s\n", file.c_str(), note.c_str());
    }
    if (checked.warnings.empty()) {
        std::printf("%s: no problems\n", file.c_str());
        return EXIT_OK;
    }
    Fail(Plural(checked.warnings.size(), "warning") + " about " + file);
    return strict ? EXIT_BAD_INPUT : EXIT_DIFFERS;
}

namespace {

struct DiffSide {
    std::string label;
    std::vector<op::ConfigField> fields;
};

// A side of a comparison: the station, an image (by its size) or a file.
std::optional<DiffSide> ReadSide(const Global& g, const std::string& given, int& code) {
    if (given == STATION_SIDE) {
        auto c = Connect(g);
        if (!c) {
            code = EXIT_LINE;
            return std::nullopt;
        }
        std::string problem;
        const op::DumpDecode dump = c->session->RequestDump(problem);
        if (!dump.config) {
            Fail(problem);
            code = EXIT_LINE;
            return std::nullopt;
        }
        std::fprintf(stderr, "skerryctl: the station's dump reloads its stored configuration: "
                             "unsaved changes are gone\n");
        return DiffSide{"station on " + g.port,
                        op::FieldsOfRecord(*dump.config, op::RecordSource::Dump)};
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(given, ec) &&
        std::filesystem::file_size(given, ec) == op::EEPROM_BYTES) {
        op::EepromImage image{};
        std::string problem;
        if (!op::ReadImage(given, image, problem)) {
            Fail(problem);
            code = EXIT_BAD_INPUT;
            return std::nullopt;
        }
        return DiffSide{
            given, op::FieldsOfRecord(op::ConfigOfImage(image), op::RecordSource::Image, &image)};
    }
    const op::ConfigLoad load = op::LoadConfig(given, op::Target::Image);
    for (const auto& p : load.problems) {
        std::fprintf(stderr, "%s\n", p.Text().c_str());
    }
    for (const auto& n : load.notices) {
        op::ConfigProblem shown = n;
        shown.message = "notice: " + n.message;
        std::fprintf(stderr, "%s\n", shown.Text().c_str());
    }
    if (!load.file) {
        code = EXIT_BAD_INPUT;
        return std::nullopt;
    }
    return DiffSide{given, op::FieldsOfFile(*load.file)};
}

} // namespace

int RunDiff(const Global& g, const std::string& a, const std::string& b) {
    int code = EXIT_BAD_INPUT;
    const auto first = ReadSide(g, a, code);
    if (!first) {
        return code;
    }
    const auto second = ReadSide(g, b, code);
    if (!second) {
        return code;
    }
    const op::ConfigDiff diff = op::DiffConfigs(first->fields, second->fields);
    for (const std::string& part : diff.oneSided) {
        std::fprintf(stderr, "skerryctl: not compared: %s\n", part.c_str());
    }
    if (diff.differences == 0) {
        return EXIT_OK;
    }
    std::printf("--- %s\n+++ %s\n", first->label.c_str(), second->label.c_str());
    for (const std::string& l : diff.lines) {
        std::printf("%s\n", l.c_str());
    }
    return EXIT_DIFFERS;
}

int RunSchema(bool markdown) {
    if (markdown) {
        std::fputs(op::ConfigReferenceMarkdown().c_str(), stdout);
    } else {
        std::printf("%s\n", op::ConfigJsonSchema().dump(2).c_str());
    }
    return EXIT_OK;
}

} // namespace skerry::ctl
