// SPDX-License-Identifier: MIT
// A long run of the real program at full speed under a steady load: one
// client on the presentation port sends a mix of sentences at nine tenths of
// the line's rate (38400 baud is 3840 bytes per second of station time; paced
// by the station's own clock), another drives the panel at random moments. At the end the
// station must have answered every version query (no byte lost on the way in
// or out), still transmit its configured schedule, and its memory must not
// have grown. SKERRY_SOAK_MINUTES sets the length of the load in station
// minutes.
//
// The station runs as fast as the build lets it, so the harness never ties
// station time to wall time. All it knows of the station's clock are bounds:
// - the control channel's `time` is never ahead of the station, so a sentence
//   is processed no earlier than the last time read before it was queued;
// - the station says everything in order on one line, so whatever is heard
//   before a reply was said before the sentence it answers was processed, and
//   whatever is heard after it, after;
// - a `time` asked after a reply has been heard is at most one published chunk
//   behind the moment the reply was said.
// Every expectation is stated between such marks, so it holds at any speed;
// a harness slower than the station only makes the run longer.
#include "tests/e2e/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace skerry::soak {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using e2e::PortOf;
using e2e::RssKb;
using e2e::ScratchDir;
using e2e::SimProcess;
using e2e::STATUS_QUERY;
using e2e::STATUS_REPLY;
using e2e::VERSION_QUERY;
using e2e::VERSION_REPLY;

constexpr double LINE_BYTES_PER_SECOND = 3840.0;
// The station takes received bytes at the line's rate and no faster, so a
// moment in which it waited for the harness is never made up; at nine tenths
// of the rate the line keeps room to catch up, and the queries stay answered
// within their limit on a busy machine too.
constexpr double LOAD_SHARE = 0.9;
constexpr double LOADED_SECONDS = 0.05; // the stored configuration is loaded in the first 10 ms
constexpr double BOOT_SECONDS = 150.0;  // two minutes of boot, then the first wake and report
// A schedule taken just after a minute's wake-up slot waits for the next one
// (up to 60 s), whose report follows 40 s later. As with the boot figure, the
// check's allowance of one report covers the last 10 s.
constexpr double CONFIGURED_TO_REPORT_SECONDS = 90.0;
constexpr double QUIET_SECONDS = 120.0; // without load at the end
// The late mark is asked this long before the planned end; a report must follow it.
constexpr double LAST_REPORT_SECONDS = 90.0;
constexpr double PUBLISH_LAG_SECONDS =
    static_cast<double>(e2e::TIME_LAG_PASSES) / PASSES_PER_SECOND;
// A reply that has not come after this much wall time and station time is lost.
constexpr auto REPLY_WALL_LIMIT = std::chrono::seconds(60);
constexpr double REPLY_STATION_LIMIT = 600.0;

double SoakMinutes() {
    const char* text = std::getenv("SKERRY_SOAK_MINUTES");
    const double minutes = text != nullptr ? std::atof(text) : 0.0;
    return minutes > 0 ? minutes : 6.0;
}

// The station time the configuration waits for: by default only the start-up
// load, which a fast build has long passed when its first reply comes; later
// (SKERRY_SOAK_CONFIGURE_AFTER, station seconds) to configure a running
// station whatever the build's speed.
double ConfigureAfter() {
    const char* text = std::getenv("SKERRY_SOAK_CONFIGURE_AFTER");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return std::max(seconds, LOADED_SECONDS);
}

// The station's pace: "max" (the default) or a factor of real time. Free
// running, a fast build's station time outruns what the harness can write, so
// the load falls below its share of the line; at a factor the harness keeps
// up with (SKERRY_SOAK_SPEED), the line carries the full share.
std::string SoakSpeed() {
    const char* text = std::getenv("SKERRY_SOAK_SPEED");
    return text != nullptr && *text != '\0' ? text : "max";
}

int Connect(uint16_t port) {
    const int fd = e2e::ConnectLoopback(port);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    return fd;
}

std::string WithChecksum(const std::string& body) {
    uint8_t sum = 0;
    for (const char c : body) {
        sum ^= static_cast<uint8_t>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// The presentation-port load. Every version query that is meant to be
// answered is counted; nothing else in the mix can start a proprietary
// sentence (the noise has no "K" and no "$" after its own), so nothing else
// can change the schedule or produce the version line.
class SentenceMix {
public:
    explicit SentenceMix(uint32_t seed) : rng_(seed) {}

    std::string Next() {
        switch (Pick(10)) {
        case 0:
            ++queries_;
            return VERSION_QUERY;
        case 1:
            ++queries_;
            return WithChecksum("PKWO,2,0");
        case 2:
            return "$PKWO,2,0*00\r\n"; // wrong checksum: dropped without a reply
        case 3:
            return WithChecksum("WIXDR,C," + std::to_string(Pick(400) / 10.0) + ",C,AT,P,1013,B," +
                                "AP,H,55,P,RH");
        case 4:
            return "$AISSD,,SKERRY SOAK,10,5,2,2\r\n";
        case 5:
            return "$WIXDR," + std::string(200 + static_cast<std::size_t>(Pick(300)), 'A') +
                   ",1,C,WT\r\n"; // overlong field
        case 6: {
            std::string many = "$WIXDR";
            for (int i = 0; i < 40 + Pick(60); ++i) {
                many += ",1";
            }
            return many + "\r\n"; // more fields than the interpreter keeps
        }
        case 7:
            return "$PKWO,2,17,2\r\n"; // status dump
        default:
            return Noise();
        }
    }
    uint64_t queries() const { return queries_; }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string Noise() {
        std::string text = "$";
        const int length = 1 + Pick(120);
        for (int i = 0; i < length; ++i) {
            char c;
            do {
                c = static_cast<char>(Pick(256));
            } while (c == '$' || c == 'K' || c == '\r');
            text += c;
        }
        return text + "\r\n";
    }

    std::mt19937 rng_;
    uint64_t queries_ = 0;
};

// Counts what the station says, line by line, without keeping it all. The
// greeting goes out at the first pass, before anything is asked; the first
// status reply settles whether this client heard it, and every version line
// after that answers a query. Reports are counted between replies, which is
// where the harness knows their station time.
struct PpListener {
    std::string partial;
    bool settled = false; // the first status reply has been heard
    uint64_t greetings = 0;
    uint64_t replies = 0;     // version replies after the greeting
    uint64_t reports = 0;     // first sentence of each !AIVDO report, before the final reply
    uint64_t lateReports = 0; // of those, the ones after the late reply
    uint64_t lateReply = 0;   // reply numbers of the marks (0: not asked yet)
    uint64_t finalReply = 0;
    uint64_t bytes = 0;

    void Take(const char* data, std::size_t n) {
        bytes += n;
        partial.append(data, n);
        std::size_t start = 0;
        for (auto end = partial.find('\n'); end != std::string::npos;
             end = partial.find('\n', start)) {
            OnLine(std::string_view(partial.data() + start, end + 1 - start));
            start = end + 1;
        }
        partial.erase(0, start);
    }
    bool Answered(uint64_t reply) const { return reply != 0 && replies >= reply; }

private:
    void OnLine(std::string_view line) {
        if (!settled) {
            greetings += line == VERSION_REPLY ? 1u : 0u;
            settled = line.rfind(STATUS_REPLY, 0) == 0;
        } else if (line == VERSION_REPLY) {
            ++replies;
        } else if ((line.rfind("!AIVDO,1,1,", 0) == 0 || line.rfind("!AIVDO,2,1,", 0) == 0) &&
                   !Answered(finalReply)) {
            ++reports;
            lateReports += Answered(lateReply) ? 1u : 0u;
        }
    }
};

// The control client: one command in flight at a time.
class Controller {
public:
    Controller(int fd, uint32_t seed) : fd_(fd), rng_(seed) {}

    bool Busy() const { return !awaiting_.empty(); }
    // The station's time as last read: it has reached at least this.
    double stationSeconds() const { return seconds_; }
    uint64_t commands() const { return commands_; }
    // The number of the command whose reply gave stationSeconds().
    uint64_t timeCommand() const { return timeCommand_; }
    const std::string& badReply() const { return bad_; }

    void Send(const std::string& command, std::string final = {}) {
        awaiting_ = final.empty() ? std::string("*") : std::move(final);
        e2e::WriteAll(fd_, command + "\n");
        ++commands_;
    }
    // A random panel stimulus, or a time query.
    void SendSomething() {
        static constexpr int SLIDERS[] = {1214, 1213, 1208, 1217, 1216, 1215};
        static constexpr int CHECKS[] = {1263, 1265, 1266, 1267, 1268};
        switch (Pick(12)) {
        case 0:
            Send("slider " + std::to_string(SLIDERS[Pick(6)]) + " " +
                 std::to_string(Pick(12000) - 1000));
            return;
        case 1:
            Send("check " + std::to_string(CHECKS[Pick(5)]) + " " + std::to_string(Pick(2)));
            return;
        case 2:
            Send("click " + std::to_string(1272 + Pick(9))); // selectors and Scan
            return;
        case 3:
            Send("get " + std::to_string(1150 + Pick(400)));
            return;
        case 4:
            Send("panel", "ok panel ");
            return;
        default:
            Send("time");
        }
    }
    void Read() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            partial_.append(chunk, static_cast<std::size_t>(n));
        }
        std::size_t start = 0;
        for (auto end = partial_.find('\n'); end != std::string::npos;
             end = partial_.find('\n', start)) {
            OnLine(partial_.substr(start, end - start));
            start = end + 1;
        }
        partial_.erase(0, start);
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    void OnLine(const std::string& line) {
        if (line.rfind("ok", 0) != 0 && line.rfind("error: ", 0) != 0 && bad_.empty()) {
            bad_ = line;
        }
        const auto at = line.find("passes=");
        if (line.rfind("ok passes=", 0) == 0 && at != std::string::npos) {
            seconds_ = static_cast<double>(std::stoull(line.substr(at + 7))) / 100000.0;
            timeCommand_ = commands_; // the reply to the one command in flight
        }
        if (awaiting_ == "*" || line.rfind(awaiting_, 0) == 0) {
            awaiting_.clear();
        }
    }

    int fd_;
    std::mt19937 rng_;
    std::string partial_;
    std::string awaiting_;
    std::string bad_;
    double seconds_ = 0;
    uint64_t commands_ = 0;
    uint64_t timeCommand_ = 0;
};

// A sentence whose reply the harness waits for: when it was asked (the
// station time it is processed at or after) and, once its reply has been
// heard, the latest station time the reply can have been said at.
struct Mark {
    uint64_t reply = 0; // its number among the version replies (0: not asked)
    double askedAt = -1;
    std::chrono::steady_clock::time_point askedWall;
    uint64_t heardAtCommand = 0; // control commands sent when the reply was heard
    bool heard = false;
    double saidBy = -1;

    void Ask(uint64_t number, double now) {
        reply = number;
        askedAt = now;
        askedWall = std::chrono::steady_clock::now();
    }
    // Called on every round: notes the reply, then bounds it by the first
    // `time` that was asked after it was heard.
    void Update(const PpListener& heardSoFar, const Controller& ctl) {
        if (reply == 0) {
            return;
        }
        if (!heard && heardSoFar.Answered(reply)) {
            heard = true;
            heardAtCommand = ctl.commands();
        }
        if (heard && saidBy < 0 && ctl.timeCommand() > heardAtCommand) {
            saidBy = ctl.stationSeconds() + PUBLISH_LAG_SECONDS;
        }
    }
    bool Known() const { return saidBy >= 0; }
    bool Overdue(double now) const {
        return reply != 0 && !heard && now - askedAt > REPLY_STATION_LIMIT &&
               std::chrono::steady_clock::now() - askedWall > REPLY_WALL_LIMIT;
    }
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run, in the order the harness goes through it.
enum class Phase {
    StartUp,  // until the stored configuration has been loaded
    Settling, // until the first status reply: was the greeting heard?
    Load,     // the configuration, then the mix at the line's rate
    Quiet,    // no load, until the late mark
    Late,     // until a minute after the late reply, then the final mark
    Final,    // until the final reply: everything said before it has been heard
    Done,
};

TEST(SoakTest, FullSpeedUnderLoadLosesNothingAndKeepsTransmitting) {
    std::signal(SIGPIPE, SIG_IGN); // a station that dies must fail the test, not kill it
    const double minutes = SoakMinutes();
    const double configureAfter = ConfigureAfter();
    ScratchDir dir;
    SimProcess sim({"--headless", "--speed", SoakSpeed(), "--port", "tcp:0", "--control", "tcp:0",
                    "--utc", "2024-06-01T12:00:00Z", "--eeprom", (dir.path / "eeprom").string()},
                   dir.path);
    const int pp = Connect(PortOf(sim.StderrAfter("presentation port on ")));
    const int control = Connect(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_GE(pp, 0);
    ASSERT_GE(control, 0);

    Controller ctl(control, 7);
    PpListener heard;
    SentenceMix mix(11);
    const std::string configuration =
        ReadText(std::filesystem::path(SKERRY_SOURCE_DIR) / "examples/demo-station.nmea");
    ASSERT_FALSE(configuration.empty());
    std::string out;
    std::size_t outAt = 0;
    double sent = 0;
    uint64_t marks = 0; // version queries outside the mix
    Mark configured, late, last;
    auto settleAskedWall = std::chrono::steady_clock::now();
    double settleAskedAt = 0;
    double loadStart = -1;
    double loadEnd = -1;
    double quietEnd = -1;
    long rssBaseline = -1;
    long rssPeak = 0;
    double nextRss = 0;
    bool alive = true;
    std::string lost;

    Phase phase = Phase::StartUp;
    const auto guardEnd = std::chrono::steady_clock::now() + std::chrono::hours(6);
    while (phase != Phase::Done && std::chrono::steady_clock::now() < guardEnd) {
        const double now = ctl.stationSeconds();
        if (!ctl.Busy()) {
            if (phase == Phase::StartUp) {
                ctl.Send("time");
            } else {
                ctl.SendSomething();
            }
        }
        const auto ask = [&](Mark& mark) {
            out += VERSION_QUERY;
            mark.Ask(mix.queries() + ++marks, now);
        };
        switch (phase) {
        case Phase::StartUp:
            if (now >= LOADED_SECONDS) {
                out += STATUS_QUERY;
                settleAskedAt = now;
                settleAskedWall = std::chrono::steady_clock::now();
                phase = Phase::Settling;
            }
            break;
        case Phase::Settling:
            if (heard.settled && now >= configureAfter) {
                out += configuration;
                ask(configured); // the configuration has been taken once this is answered
                loadStart = now;
                loadEnd = now + minutes * 60.0;
                phase = Phase::Load;
            } else if (!heard.settled && now - settleAskedAt > REPLY_STATION_LIMIT &&
                       std::chrono::steady_clock::now() - settleAskedWall > REPLY_WALL_LIMIT) {
                lost = "the status reply";
            }
            break;
        case Phase::Load:
            if (now >= loadEnd) {
                quietEnd = now + QUIET_SECONDS;
                phase = Phase::Quiet;
                break;
            }
            while (out.size() - outAt < 4096 &&
                   sent + static_cast<double>(out.size() - outAt) <
                       (now - loadStart) * LINE_BYTES_PER_SECOND * LOAD_SHARE) {
                out += mix.Next();
            }
            break;
        case Phase::Quiet:
            if (now >= quietEnd - LAST_REPORT_SECONDS) {
                ask(late);
                heard.lateReply = late.reply;
                phase = Phase::Late;
            }
            break;
        case Phase::Late:
            // A report a minute: between the late reply and the final one lies
            // at least a minute of station time, so at least one report.
            if (late.Known() && configured.Known() &&
                now >= std::max(quietEnd, late.saidBy + 60.0)) {
                ask(last);
                heard.finalReply = last.reply;
                phase = Phase::Final;
            }
            break;
        case Phase::Final:
            if (heard.Answered(last.reply)) {
                phase = Phase::Done;
            }
            break;
        case Phase::Done:
            break;
        }
        if (outAt < out.size()) {
            const ssize_t n = ::write(pp, out.data() + outAt, out.size() - outAt);
            if (n > 0) {
                outAt += static_cast<std::size_t>(n);
                sent += static_cast<double>(n);
            }
            if (outAt > 65536) {
                out.erase(0, outAt);
                outAt = 0;
            }
        }
        pollfd fds[2] = {{pp, POLLIN, 0}, {control, POLLIN, 0}};
        ::poll(fds, 2, 2);
        char chunk[8192];
        for (;;) {
            const ssize_t n = ::read(pp, chunk, sizeof chunk);
            if (n <= 0) {
                alive = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                break;
            }
            heard.Take(chunk, static_cast<std::size_t>(n));
        }
        ctl.Read();
        for (Mark* mark : {&configured, &late, &last}) {
            mark->Update(heard, ctl);
            if (mark->Overdue(now)) {
                lost = "a version reply";
            }
        }
        if (loadStart >= 0 && now >= nextRss) {
            const long rss = RssKb(sim.pid());
            // The first quarter fills the caches and buffers; after that nothing may grow.
            if (rssBaseline < 0 && now >= loadStart + (loadEnd - loadStart) / 4) {
                rssBaseline = rss;
            }
            rssPeak = std::max(rssPeak, rss);
            nextRss = now + 30.0;
        }
        if (!alive || !lost.empty()) {
            break;
        }
    }
    const long rssEnd = RssKb(sim.pid());
    const double endSeconds = ctl.stationSeconds();
    ctl.Send("quit");
    const int exitCode = sim.Wait();
    const std::string err = sim.StderrToEnd();

    const uint64_t expected = mix.queries() + marks;
    // Reports are due from the end of the boot, or from a little after the
    // configuration has certainly been taken, whichever is later, until the
    // final mark was asked.
    const double reportsFrom =
        std::max(BOOT_SECONDS, configured.saidBy + CONFIGURED_TO_REPORT_SECONDS);
    const double transmitting = last.askedAt - reportsFrom;
    std::printf(
        "soak: %.0f station s (load %.0f to %.0f s), %.0f bytes sent (%.0f %% of the "
        "line's rate), %llu replies heard / %llu queries (%llu greeting), %llu reports "
        "(%llu late), %llu control commands, RSS %ld -> %ld kB (peak %ld)\n",
        endSeconds, loadStart, loadEnd, sent,
        loadEnd > loadStart ? 100.0 * sent / ((loadEnd - loadStart) * LINE_BYTES_PER_SECOND) : 0.0,
        static_cast<unsigned long long>(heard.replies), static_cast<unsigned long long>(expected),
        static_cast<unsigned long long>(heard.greetings),
        static_cast<unsigned long long>(heard.reports),
        static_cast<unsigned long long>(heard.lateReports),
        static_cast<unsigned long long>(ctl.commands()), rssBaseline, rssEnd, rssPeak);
    EXPECT_TRUE(phase == Phase::Done) << "the run ended early, at " << endSeconds << " s"
                                      << (lost.empty() ? "" : ": lost ") << lost;
    EXPECT_EQ(exitCode, 0) << err;
    EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;
    EXPECT_EQ(ctl.badReply(), "") << "a control reply that is neither ok nor error";
    EXPECT_LE(heard.greetings, 1U) << "the greeting is said once";
    EXPECT_EQ(heard.replies, expected) << "a version reply for every query";
    EXPECT_GE(static_cast<double>(heard.reports), transmitting / 60.0 - 1.0)
        << "one a minute from " << reportsFrom << " s to " << last.askedAt << " s";
    EXPECT_GE(heard.lateReports, 1U)
        << "still transmitting at the end: none after " << late.askedAt << " s";
    // Allocators settle in steps; a leak of even a few bytes per sentence would be far more.
    // Under AddressSanitizer freed memory is held in its quarantine, so RSS grows by design;
    // there LeakSanitizer checks the program at its exit instead (the exit code above).
    if (!kAddressSanitizer) {
        EXPECT_LE(rssEnd, rssBaseline + std::max(8192L, rssBaseline / 10))
            << "RSS " << rssBaseline << " kB after the first quarter, " << rssEnd
            << " kB at the end";
    }
    EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
    ::close(pp);
    ::close(control);
}

} // namespace
} // namespace skerry::soak
