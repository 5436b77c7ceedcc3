// SPDX-License-Identifier: MIT
#include "app/skerryctl/cli_words.h"

#include <algorithm>

namespace skerry::ctl {

namespace {

// Edits (insertions, deletions, substitutions) from one word to the other.
std::size_t Distance(const std::string& a, const std::string& b) {
    // One row stands in for the whole edit table: while the outer loop runs, row[j] is the
    // distance from the first i letters of a to the first j of b. It starts at i = 0, where j
    // insertions are needed.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before row[j] is overwritten, because the next column needs the old value as
            // its diagonal.
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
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

bool IsOption(const std::string& arg) {
    // "-5" is a value (a negative number), not an option.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

} // namespace

std::string Suggestion(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    // One more than the largest distance taken, since the test below is strict. A 6-letter word
    // gives max(2, 2) + 1 = 3, so "stauts", 2 edits from "status", still finds it; a 12-letter
    // word may be 4 edits away. On a tie the earlier entry of `known` stays.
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

std::optional<std::string> UnknownWord(CLI::App& root, int argc, char** argv) {
    CLI::App* at = &root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            return std::nullopt;
        }
        if (IsOption(arg)) {
            const bool isLong = arg.rfind("--", 0) == 0;
            // Cuts a joined value off before the lookup: "--name=x" is looked up as "--name",
            // "-nx" as "-n".
            const std::string name = isLong ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
            const CLI::Option* o = FindOption(*at, name);
            if (o == nullptr && at != &root) {
                o = FindOption(root, name);
            }
            if (o == nullptr) {
                // The verb's own options come first, so at equal distance Suggestion prefers them
                // to those of the program.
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
            // A type size of 0 marks a flag, which takes no value. For other options the next word
            // is skipped, or a value would be looked up as a verb.
            if (o->get_type_size() != 0 && !valueJoined) {
                ++i; // its value
            }
            continue;
        }
        // Without a filter CLI11 returns the subcommands already parsed; a filter that accepts
        // everything returns those defined.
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
            // Below the root, a verb whose subcommand is optional may take operands, so an
            // unmatched word is passed over there.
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

} // namespace skerry::ctl
