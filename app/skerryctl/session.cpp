// SPDX-License-Identifier: MIT
#include "app/skerryctl/session.h"

#include "operator/sentences.h"

#include <cstdio>
#include <thread>

namespace skerry::ctl {

namespace {

// A station loads its stored record one byte per dispatch in its first ten
// milliseconds of station time; this is ample even for a slow simulator.
constexpr auto START_SETTLE = std::chrono::milliseconds(500);
constexpr auto DUMP_LIMIT = std::chrono::seconds(4);

} // namespace

bool Session::Send(const std::string& sentence) {
    const std::string bytes = sentence + "\r\n";
    if (!line_.Write(bytes)) {
        return false;
    }
    std::this_thread::sleep_for(op::LineTime(bytes.size()));
    return true;
}

std::optional<std::string> Session::WaitFor(op::LineKind kind, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        auto text = line_.ReadLine(left);
        if (!text) {
            return std::nullopt;
        }
        const op::Sentence s = op::ParseSentence(*text);
        const op::LineKind k = op::ClassifyLine(s);
        if (k == op::LineKind::Version && !waitingForVersion_) {
            ++greetings_;
        }
        if (k == kind) {
            if (s.checksum == op::ChecksumState::Bad) {
                std::fprintf(stderr, "skerryctl: a reply with a bad checksum was not taken: %s\n",
                             text->c_str());
                continue;
            }
            return text;
        }
        if (onOtherLine) {
            onOtherLine(*text);
        } else if (options_.verbose) {
            std::fprintf(stderr, "skerryctl: (station) %s\n", text->c_str());
        }
    }
}

bool Session::Sync(std::string& problem) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Send(op::command::Version())) {
            problem = line_.closeReason();
            return false;
        }
        waitingForVersion_ = true;
        const auto reply = WaitFor(op::LineKind::Version, options_.timeout);
        waitingForVersion_ = false;
        if (reply) {
            return true;
        }
        if (line_.closed()) {
            problem = line_.closeReason();
            return false;
        }
    }
    problem = "no answer to the version query within " + std::to_string(options_.timeout.count()) +
              " ms, twice";
    return false;
}

std::optional<std::string> Session::Handshake(std::string& problem) {
    // Whatever is already waiting on the line (a greeting, a buffered report).
    while (auto early = line_.ReadLine(std::chrono::milliseconds(100))) {
        if (op::ClassifyLine(op::ParseSentence(*early)) == op::LineKind::Version) {
            ++greetings_;
        }
    }
    const int greetedBefore = greetings_;
    std::optional<std::string> reply;
    int attempt = 1;
    for (; attempt <= options_.retries && !reply; ++attempt) {
        if (!Send(op::command::Version())) {
            problem = "cannot write to " + line_.name() + ": " + line_.closeReason();
            return std::nullopt;
        }
        waitingForVersion_ = true;
        reply = WaitFor(op::LineKind::Version, options_.timeout);
        waitingForVersion_ = false;
        if (line_.closed()) {
            problem = line_.name() + ": " + line_.closeReason() + " before the station answered";
            return std::nullopt;
        }
        if (!reply && attempt < options_.retries) {
            std::fprintf(stderr,
                         "skerryctl: no answer from %s to the version query ($PKWO,2,0) within "
                         "%lld ms; asking again (%d of %d)\n",
                         line_.name().c_str(), static_cast<long long>(options_.timeout.count()),
                         attempt + 1, options_.retries);
        }
    }
    if (!reply) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "no answer from %s to the version query ($PKWO,2,0) after %d tries of %lld "
                      "ms: is it the station's port, at 38400 baud, and is the station "
                      "powered?%s",
                      line_.name().c_str(), options_.retries,
                      static_cast<long long>(options_.timeout.count()),
                      line_.partial().empty() ? " (nothing at all arrived)"
                                              : " (something arrived, but no version reply)");
        problem = text;
        return std::nullopt;
    }
    if (attempt > 2 || greetings_ > greetedBefore || greetedBefore > 0) {
        std::fprintf(stderr, "skerryctl: the station has just started; waiting for it to load its "
                             "stored configuration\n");
        std::this_thread::sleep_for(START_SETTLE);
        if (!Sync(problem)) {
            problem = "the station answered once and then not again: " + problem;
            return std::nullopt;
        }
    }
    std::string version = reply->substr(op::VERSION_HEAD.size());
    return version;
}

op::DumpDecode Session::RequestDump(std::string& problem) {
    op::DumpDecode out;
    if (!Send(op::command::LoadAndDump())) {
        problem = line_.closeReason();
        out.problem = problem;
        return out;
    }
    const auto line = WaitFor(op::LineKind::Dump, DUMP_LIMIT);
    if (!line) {
        if (line_.closed()) {
            problem = line_.closeReason() + " while waiting for the dump";
        } else if (line_.partial().rfind(op::DUMP_HEAD, 0) == 0) {
            problem = "the dump came cut short: " +
                      std::to_string(line_.partial().size() - op::DUMP_HEAD.size()) + " of " +
                      std::to_string(2 * op::DUMP_SHOWN_BYTES) +
                      " hexadecimal digits, then nothing more";
        } else {
            problem = "no dump within " + std::to_string(DUMP_LIMIT.count()) + " s";
        }
        out.problem = problem;
        return out;
    }
    out = op::DecodeDump(*line);
    if (!out.config) {
        problem = "the dump was not taken: " + out.problem;
    }
    return out;
}

} // namespace skerry::ctl
