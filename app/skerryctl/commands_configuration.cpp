// SPDX-License-Identifier: MIT
// The verbs about a configuration: read, checked, sent, compared, imaged.
#include "app/skerryctl/commands.h"
#include "app/skerryctl/connection.h"
#include "app/skerryctl/output.h"
#include "operator/config_diff.h"
#include "operator/config_file.h"
#include "operator/config_keys.h"
#include "operator/config_lint.h"
#include "operator/sentences.h"

#include <cstdio>
#include <filesystem>

namespace skerry::ctl {

namespace {

// Sentences between two version queries while applying: a lost line shows
// within this many sentences, and the report says how far the station got.
constexpr std::size_t CONFIRM_EVERY = 10;

// A file read and checked: its problems (which stop it), the notices about
// old spellings and the warnings of lint, each on standard error.
struct Checked {
    // `load.file` is empty when the problems stopped the file, so each caller tests it before
    // reading anything from it.
    op::ConfigLoad load;
    std::vector<op::ConfigProblem> warnings;
};

// Loads the file for the given target and tells every finding at once, so callers add only their
// own summary line and exit code. Problems come first, then notices, then the warnings of lint.
// The result keeps the findings too, because callers count them for that summary and for --strict.
Checked CheckFile(const std::string& file, op::Target target) {
    Checked c{op::LoadConfig(file, target), {}};
    for (const auto& p : c.load.problems) {
        std::fprintf(stderr, "%s\n", p.Text().c_str());
    }
    for (const auto& n : c.load.notices) {
        // The prefix goes on a copy, so the findings handed back keep their plain message.
        op::ConfigProblem shown = n;
        shown.message = "notice: " + n.message;
        std::fprintf(stderr, "%s\n", shown.Text().c_str());
    }
    // Lint needs a parsed configuration: a file stopped by problems has an empty `warnings`, which
    // says nothing about its quality.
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

// Appends an s for every count but one: 0 gives "0 problems", 1 gives "1 problem", 2 gives "2
// problems". It suits only words whose plural is formed that way.
std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The differences are the result of the command and go to standard output, while the summary after
// them goes through Fail to standard error.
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
    // Reset here because apply sends the same list twice: the count must describe the run under
    // way, not the one before it.
    confirmed = 0;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        progress.Step(i, sentences[i].what);
        if (!session.Send(sentences[i].text)) {
            problem = session.line().closeReason();
            return false;
        }
        const bool last = i + 1 == sentences.size();
        // With 23 sentences the queries follow sentences 10, 20 and 23. With 20 they follow 10 and
        // 20, the last one falling together with the multiple of ten and asking once.
        if (last || (i + 1) % CONFIRM_EVERY == 0) {
            if (!session.Sync(problem)) {
                return false;
            }
            // Moves only after an answered query. When the query after sentence 20 fails,
            // `confirmed` stays at 10, although sentences 11 to 20 were written to the line and
            // may have been read.
            confirmed = i + 1;
        }
    }
    progress.Step(sentences.size(), "");
    return true;
}

// Turns the count into words for the failure report. With 10 of 23 confirmed it names the tenth
// sentence, at index 9; with none confirmed there is no sentence to name and the bracket is left
// out.
std::string HowFar(const std::vector<op::PlannedSentence>& sentences, std::size_t confirmed) {
    std::string text = "the station confirmed " + std::to_string(confirmed) + " of " +
                       std::to_string(sentences.size()) + " sentences";
    if (confirmed > 0) {
        text += " (through " + sentences[confirmed - 1].what + ")";
    }
    return text;
}

// Shared by dump and load, which send the same request and differ only in `origin`, the text that
// labels the output. A dump that can't be had counts as a line failure.
int PrintDump(Session& session, const std::string& format, const std::string& origin) {
    std::string problem;
    const op::DumpDecode dump = session.RequestDump(problem);
    if (!dump.config) {
        Fail(problem);
        return EXIT_LINE;
    }
    // A dump brings the record without the stored image around it, hence the null image.
    std::fputs(RenderConfig(*dump.config, op::RecordSource::Dump, nullptr, format, origin).c_str(),
               stdout);
    return EXIT_OK;
}

} // namespace

int RunDump(const Global& g, const std::string& format) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    return PrintDump(*c->session, format, g.port);
}

// Uses the dump command for its side effect, the reload of the stored configuration. The record
// printed is therefore the one just given up, which both the message and the label say.
int RunLoad(const Global& g, const std::string& format) {
    auto c = Connect(g);
    if (!c) {
        return EXIT_LINE;
    }
    std::fprintf(stderr, "skerryctl: the station reloads its stored configuration; the dump "
                         "below shows the record as it was before the reload\n");
    return PrintDump(*c->session, format, g.port + " (before the reload)");
}

namespace {

// The file as apply sends it: nothing when it has problems, or warnings and
// `strict` (told on standard error, with the exit code in `code`).
std::optional<op::ConfigFile> ReadToApply(const std::string& file, bool strict, int& code) {
    const Checked checked = CheckFile(file, op::Target::Line);
    const op::ConfigLoad& load = checked.load;
    // Set before the checks so that both refusals share it. It stays set on success as well, so
    // the caller may read `code` only when nothing is returned.
    code = EXIT_BAD_INPUT;
    if (!load.file) {
        Fail("nothing was sent: " + Plural(load.problems.size(), "problem") + " in " + file);
        return std::nullopt;
    }
    if (strict && !checked.warnings.empty()) {
        Fail("nothing was sent: " + Plural(checked.warnings.size(), "warning") + " about " + file +
             " and --strict");
        return std::nullopt;
    }
    for (const auto& note : load.notes) {
        std::fprintf(stderr, "skerryctl: %s: %s\n", file.c_str(), note.c_str());
    }
    return load.file;
}

// One run of apply over a connected station: send, compare with the dump,
// send again (the dump reloaded the stored record), save and check.
class Applier {
public:
    // Keeps references to the file name, the configuration and the session, so all three must
    // outlive the Applier. The sentences are planned once here, which makes the second sending
    // identical to the one that was compared.
    Applier(const std::string& file, const op::ConfigFile& config, Session& session)
        : file_(file), config_(config), session_(session), sentences_(op::ConfigSentences(config)) {
    }

    std::size_t sentences() const { return sentences_.size(); }

    // Leaves the station running the new configuration, unsaved, when it returns EXIT_OK.
    // SaveAndCheck relies on that state and must come after it, with no dump in between, since a
    // dump would bring the stored record back and the save would then store the old values.
    int SendAndCompare() {
        if (!SendConfirmed(session_, sentences_, "sending", confirmed_, problem_)) {
            return Lost("the station stopped answering");
        }
        // The station's dump command reloads the stored record after showing
        // it, so the comparison sees what was sent and the station is then
        // back at its stored configuration.
        const op::DumpDecode dump = session_.RequestDump(problem_);
        if (!dump.config) {
            // All sentences were confirmed by this point, so the report built by Lost gives the
            // full count and the fault shows as lying in the dump itself.
            return Lost("no dump to compare with");
        }
        const auto differences = op::CompareConfig(config_, *dump.config);
        // The comparison can't vouch for these values, so the user is told whether or not the
        // other fields agree.
        if (!config_.metHydro.empty()) {
            std::fprintf(stderr, "skerryctl: the met/hydro values were sent; the dump does not "
                                 "hold them (skerryctl watch shows them in the next message 8)\n");
        }
        // Nothing has to be undone here: the dump that showed the differences has already put the
        // stored configuration back.
        if (!differences.empty()) {
            PrintDifferences(differences, file_);
            const bool one = differences.size() == 1;
            Fail(Plural(differences.size(), "field") + " of " + file_ +
                 (one ? " differs" : " differ") +
                 " from the station's dump; nothing was saved, and the station has reloaded its "
                 "stored configuration");
            return EXIT_DIFFERS;
        }
        // The comparison passed; the reload undid the configuration, so it
        // goes out again, and only then the save.
        if (!SendConfirmed(session_, sentences_, "sending again", confirmed_, problem_)) {
            return Lost("the station stopped answering while the configuration went out again");
        }
        return EXIT_OK;
    }

    // Call only after SendAndCompare returned EXIT_OK. Once the save is confirmed, the later
    // failures say "saved, but", because the stored record may have changed even though the check
    // did not pass.
    int SaveAndCheck() {
        // The version query after the save shows that the station has read the command, not that
        // the record was stored well; the two dumps check that.
        if (!session_.Send(op::command::Save()) || !session_.Sync(problem_)) {
            Fail("the save command may not have reached the station: " + problem_);
            return EXIT_LINE;
        }
        // The first dump shows the record that was saved; the reload after it
        // brings the stored image back, which the second dump shows.
        for (const char* what : {"the record after the save", "the stored configuration"}) {
            const op::DumpDecode dump = session_.RequestDump(problem_);
            if (!dump.config) {
                Fail(std::string("saved, but no dump to check ") + what + ": " + problem_);
                return EXIT_LINE;
            }
            const auto after = op::CompareConfig(config_, *dump.config);
            if (!after.empty()) {
                PrintDifferences(after, file_);
                Fail(std::string("saved, but ") + what + " differs from " + file_);
                return EXIT_DIFFERS;
            }
        }
        return EXIT_OK;
    }

private:
    // Ends a run that failed before the save, so its promise that the stored configuration is
    // untouched holds. It must not be used from SaveAndCheck.
    int Lost(const std::string& stage) {
        Fail(stage + ": " + problem_ + "; " + HowFar(sentences_, confirmed_) +
             ". The line may be broken (cable unplugged, station reset). Nothing was saved: the "
             "station keeps its stored configuration until it is told to save.");
        return EXIT_LINE;
    }

    const std::string& file_;
    const op::ConfigFile& config_;
    Session& session_;
    const std::vector<op::PlannedSentence> sentences_;
    std::size_t confirmed_ = 0;
    std::string problem_;
};

} // namespace

// Checks the file, plans the sentences, and only then opens the line, so a bad or empty file never
// disturbs the station. Sending and comparing follow, and the save comes last, only when asked for
// and only after the comparison passed.
int RunApply(const Global& g, const std::string& file, bool save, bool dryRun, bool strict) {
    int code = EXIT_OK;
    const auto config = ReadToApply(file, strict, code);
    if (!config) {
        return code;
    }
    const auto sentences = op::ConfigSentences(*config);
    // A dry run prints what would be sent and needs no station, but the file has passed the same
    // checks as a real run, --strict included. The save command comes last, as it would on the
    // line.
    if (dryRun) {
        for (const auto& s : sentences) {
            std::printf("%s\n", s.text.c_str());
        }
        if (save) {
            std::printf("%s\n", op::command::Save().c_str());
        }
        return EXIT_OK;
    }
    // A file can be valid and still plan no sentence. Without this stop the run would go on to a
    // connection and a comparison with nothing sent.
    if (sentences.empty()) {
        Fail(file + " sets nothing the station takes over the line");
        return EXIT_BAD_INPUT;
    }
    auto c = Connect(g);
    if (!c) {
        Fail("nothing was sent");
        return EXIT_LINE;
    }
    Applier applier(file, *config, *c->session);
    if (const int sent = applier.SendAndCompare(); sent != EXIT_OK) {
        return sent;
    }
    if (!save) {
        std::printf("applied %zu sentences to the station on %s; its configuration matches %s "
                    "(not saved: --save stores it)\n",
                    applier.sentences(), g.port.c_str(), file.c_str());
        return EXIT_OK;
    }
    if (const int saved = applier.SaveAndCheck(); saved != EXIT_OK) {
        return saved;
    }
    std::printf("applied %zu sentences to the station on %s and saved; its stored "
                "configuration matches %s\n",
                applier.sentences(), g.port.c_str(), file.c_str());
    return EXIT_OK;
}

int RunImageDecode(const std::string& imagePath, const std::string& format) {
    // Starts as zeros and is filled by ReadImage. It is passed on to RenderConfig as well, next to
    // the configuration decoded from it.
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

// Writes the configuration into an image. An existing output is read first and changed in place; a
// new one starts from zeros, so bytes the file does not describe are zero unless ApplyConfig sets
// them.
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
    // An output that exists but can't be read as an image stops the command, so a mistyped name
    // does not overwrite some other file.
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

// Three outcomes for scripts: EXIT_OK without warnings, EXIT_DIFFERS with warnings, EXIT_BAD_INPUT
// with problems or, under `strict`, with warnings. Notices about old spellings are shown but do
// not change the code.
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

// Whatever a side was read from, it is brought down to one list of fields, so DiffConfigs needs to
// know nothing of stations, images or files. The label heads the printed difference.
struct DiffSide {
    std::string label;
    std::vector<op::ConfigField> fields;
};

// A side of a comparison: the station, an image (by its size) or a file.
std::optional<DiffSide> ReadSide(const Global& g, const std::string& given, int& code) {
    // Tested first, so this word always means the station, even when a file of the same name
    // exists.
    if (given == STATION_SIDE) {
        // The connection lives only inside this block. It is closed again when the side is
        // returned, and the fields are kept without it.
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
    // An image has no other mark here than its exact size. A regular file one byte longer or
    // shorter is read as a configuration file, and so is a path that doesn't exist, which leaves
    // it to LoadConfig to report.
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
    // Loaded for the image target, not the line, so a file is judged here as encode would judge
    // it.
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
    // ReadSide sets the code on each of its failures, and only then is it returned.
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
    // Parts found on one side only are told on standard error, so they stay out of the printed
    // difference. The exit code follows the count of differences alone.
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
