// SPDX-License-Identifier: MIT
// The verbs about a configuration: read it from the station, check it, send
// it, compare two, and the image file offline.
#include "app/skerryctl/verbs.h"
#include "operator/sentences.h"

#include <memory>

namespace skerry::ctl {

namespace {

// Registers the verbs that work on configurations: each gets its options bound to a small shared
// value and a lambda that passes that value to the matching Run function. Parsing writes through
// the bindings after the registering function has returned, so the storage is on the heap and the
// lambda's copy of the pointer keeps it alive. Verbs that may need the station are made with
// LineVerb and pass on the table's Global; the others work on files alone.
const std::vector<std::string> FORMATS = {"toml", "json"};

void AddDump(VerbTable& v) {
    auto format = std::make_shared<std::string>("toml");
    CLI::App* dump = v.LineVerb(
        "dump", "Ask for the configuration dump ($PKWO,1,45,0,0) and print it decoded. The "
                "station reloads its stored configuration right after the dump (its dump "
                "command does both): unsaved changes are gone afterwards.");
    dump->add_option("--format", *format, "toml (the layout apply reads) or json.")
        ->check(CLI::IsMember(FORMATS));
    // v is captured by reference because the table holds this lambda and so outlives it; format is
    // captured by value because the local pointer ends with this function.
    v.Runs(dump, [&v, format] { return RunDump(v.g, *format); });

    // Separate from dump's value, so that each verb has its own default and its own binding.
    auto loadFormat = std::make_shared<std::string>("toml");
    CLI::App* load = v.LineVerb(
        "load", "Reload the stored configuration: " + op::command::LoadAndDump() +
                    " (the station shows its dump of the record before the reload, which is "
                    "printed).");
    load->add_option("--format", *loadFormat, "toml or json.")->check(CLI::IsMember(FORMATS));
    v.Runs(load, [&v, loadFormat] { return RunLoad(v.g, *loadFormat); });
}

void AddApplyAndLint(VerbTable& v) {
    struct Apply {
        std::string file;
        bool save = false, dryRun = false, strict = false;
    };
    auto a = std::make_shared<Apply>();
    CLI::App* apply = v.LineVerb(
        "apply",
        "Check FILE (as lint does; errors stop it, warnings do not unless --strict), send the "
        "sentences that set it, read the dump back and compare it field by field; differences "
        "are printed and give exit status 1. The dump reloads the stored configuration (fields "
        "the file does not set return to their stored values), so after a match the sentences "
        "go out once more.");
    // CLI11 checks only that FILE is given; whether it exists and can be read is left to RunApply.
    apply->add_option("FILE", a->file, "Configuration file (TOML).")->required();
    apply->add_flag("--save", a->save,
                    "Then save ($PKWO,1,44,0,0), and check the stored configuration.");
    // The flags do not exclude each other here: with --save --dry-run both reach RunApply as true,
    // and it decides which one counts.
    apply->add_flag("--dry-run", a->dryRun, "Print the sentences; send nothing.");
    apply->add_flag("--strict", a->strict, "Send nothing when lint has warnings about FILE.");
    v.Runs(apply, [&v, a] { return RunApply(v.g, a->file, a->save, a->dryRun, a->strict); });

    struct Lint {
        std::string file;
        bool image = false, strict = false;
    };
    auto l = std::make_shared<Lint>();
    // A FileVerb, so the line's options are not added to it and its help does not list them.
    CLI::App* lint = v.FileVerb(
        "lint", "Check FILE for what the station would accept but not do as meant (a report "
                "slot too soon after its wake slot, bursts that overlap, a message 8 without "
                "observations, a radius no position can reach), with FILE:LINE and the reason. "
                "Exit status 0 clean, 1 warnings, 2 errors (or warnings with --strict).");
    lint->add_option("FILE", l->file, "Configuration file (TOML).")->required();
    lint->add_flag("--strict", l->strict, "Warnings give exit status 2, as errors do.");
    lint->add_flag("--image", l->image,
                   "Check it as image encode reads it ([station], [reserved] and [image] too).");
    // Captures no table, since the check needs neither the port nor the session options.
    v.Runs(lint, [l] { return RunLint(l->file, l->image, l->strict); });
}

void AddDiffAndSchema(VerbTable& v) {
    auto sides = std::make_shared<std::pair<std::string, std::string>>();
    // Takes the line's options even when both sides are files, because whether one of them is the
    // word 'station' is known only after parsing.
    CLI::App* diff = v.LineVerb(
        "diff", "Compare two configurations field by field, in the file's layout. Each of A "
                "and B is a configuration file, an EEPROM image (a 2048-byte file) or the word "
                "'station' (the station on the line, by its dump; write ./station for a file "
                "of that name). Exit status 0 the same, 1 they differ, 2 bad input, 3 no "
                "line.");
    // Positionals are filled in the order they are added: "diff old.toml station" puts old.toml in
    // first and station in second. Swapping these two calls would swap the sides.
    diff->add_option("A", sides->first, "First configuration.")->required();
    diff->add_option("B", sides->second, "Second configuration.")->required();
    v.Runs(diff, [&v, sides] { return RunDiff(v.g, sides->first, sides->second); });

    auto markdown = std::make_shared<bool>(false);
    CLI::App* schema = v.FileVerb(
        "schema", "Print the JSON Schema of the configuration file (for an editor to complete "
                  "and check it), or with --markdown its reference, docs/configuration.md.");
    schema->add_flag("--markdown", *markdown, "The reference document instead.");
    v.Runs(schema, [markdown] { return RunSchema(*markdown); });
}

void AddImage(VerbTable& v) {
    CLI::App* image = v.FileVerb("image", "The EEPROM image file (AT24C16.DAT), offline.");
    // image has no Runs entry of its own. Without this, "image" alone would parse and then fall
    // through to the end of RunChosen, giving the bad-input status with no message.
    image->require_subcommand(1);

    struct Decode {
        std::string image, format = "toml";
    };
    auto d = std::make_shared<Decode>();
    // Added to image directly, as FileVerb would make it a verb of the program. Runs takes it all
    // the same, since it needs only the App that parsing marks as used.
    CLI::App* decode = image->add_subcommand("decode", "Print the image's configuration decoded.");
    decode->add_option("IMAGE", d->image, "The 2048-byte image.")->required();
    decode->add_option("--format", d->format, "toml or json.")->check(CLI::IsMember(FORMATS));
    v.Runs(decode, [d] { return RunImageDecode(d->image, d->format); });

    // first is the FILE to read, second the image to write.
    auto e = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App* encode = image->add_subcommand(
        "encode", "Write FILE into an image; bytes it does not describe are kept when OUTPUT "
                  "exists.");
    encode->add_option("FILE", e->first, "Configuration file (TOML).")->required();
    // Required rather than given a default, so that an image is written only where the user has
    // named it.
    encode->add_option("-o,--output", e->second, "The image to write.")->required();
    v.Runs(encode, [e] { return RunImageEncode(e->first, e->second); });
}

} // namespace

// The calls do not depend on each other; their order is the order in which the help lists the
// verbs.
void AddConfigurationVerbs(VerbTable& verbs) {
    AddDump(verbs);
    AddApplyAndLint(verbs);
    AddDiffAndSchema(verbs);
    AddImage(verbs);
}

} // namespace skerry::ctl
