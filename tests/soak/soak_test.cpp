// A long run of the real program at full speed under a steady load: one
// client on the presentation port sends a mix of sentences at the line's rate
// (38400 baud, 3840 bytes per second of station time, paced by the station's
// own clock), another drives the panel at random moments. At the end the
// station must have answered every version query (no byte lost on the way in
// or out), still transmit its configured schedule, and its memory must not
// have grown. SKERRY_SOAK_MINUTES sets the length in station minutes.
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
using e2e::ScratchDir;
using e2e::SimProcess;

constexpr double LINE_BYTES_PER_SECOND = 3840.0;
constexpr double BOOT_SECONDS = 150.0; // two minutes of boot, then the first wake and report
constexpr char VERSION_QUERY[] = "$PKWO,2,0\r\n";
constexpr std::string_view VERSION_REPLY = "$PKWO,2,1,Skerrylamp-S V2.0.4\r\n";

double SoakMinutes() {
    const char* text = std::getenv("SKERRY_SOAK_MINUTES");
    const double minutes = text != nullptr ? std::atof(text) : 0.0;
    return minutes > 0 ? minutes : 6.0;
}

long RssKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

int Connect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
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
            return "$WIXDR," + std::string(200 + Pick(300), 'A') + ",1,C,WT\r\n"; // overlong field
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

// Counts what the station says, line by line, without keeping it all.
struct PpListener {
    std::string partial;
    uint64_t versions = 0;
    uint64_t reports = 0;     // first sentence of each !AIVDO report
    double lastReportAt = -1; // station seconds, as last known
    uint64_t bytes = 0;

    void Take(const char* data, std::size_t n, double now) {
        bytes += n;
        partial.append(data, n);
        std::size_t start = 0;
        for (auto end = partial.find('\n'); end != std::string::npos;
             end = partial.find('\n', start)) {
            const std::string_view line(partial.data() + start, end + 1 - start);
            if (line == VERSION_REPLY) {
                ++versions;
            } else if (line.rfind("!AIVDO,1,1,", 0) == 0 || line.rfind("!AIVDO,2,1,", 0) == 0) {
                ++reports;
                lastReportAt = now;
            }
            start = end + 1;
        }
        partial.erase(0, start);
    }
};

// The control client: one command in flight at a time.
class Controller {
public:
    Controller(int fd, uint32_t seed) : fd_(fd), rng_(seed) {}

    bool Busy() const { return !awaiting_.empty(); }
    double stationSeconds() const { return seconds_; }
    uint64_t commands() const { return commands_; }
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
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SoakTest, FullSpeedUnderLoadLosesNothingAndKeepsTransmitting) {
    std::signal(SIGPIPE, SIG_IGN); // a station that dies must fail the test, not kill it
    const double minutes = SoakMinutes();
    const double endSeconds = minutes * 60.0;
    ScratchDir dir;
    SimProcess sim({"--headless", "--speed", "max", "--port", "tcp:0", "--control", "tcp:0",
                    "--utc", "2024-06-01T12:00:00Z", "--eeprom", (dir.path / "eeprom").string()},
                   dir.path);
    const int pp = Connect(PortOf(sim.StderrAfter("presentation port on ")));
    const int control = Connect(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_GE(pp, 0);
    ASSERT_GE(control, 0);

    Controller ctl(control, 7);
    PpListener heard;
    SentenceMix mix(11);
    std::string out =
        ReadText(std::filesystem::path(SKERRY_SOURCE_DIR) / "examples/demo-station.nmea");
    ASSERT_FALSE(out.empty());
    uint64_t configuredQueries = 0;
    std::size_t outAt = 0;
    double sent = 0;
    double loadStart = -1;
    long rssBaseline = -1;
    long rssPeak = 0;
    double nextRss = 0;
    bool alive = true;
    uint64_t greetings = 0;

    const auto guardEnd = std::chrono::steady_clock::now() + std::chrono::hours(6);
    bool trafficDone = false;
    double quietUntil = 0;
    while (std::chrono::steady_clock::now() < guardEnd) {
        const double now = ctl.stationSeconds();
        if (!ctl.Busy()) {
            // The configuration goes in once the stored one has been loaded.
            if (now < 0.05) {
                ctl.Send("time");
            } else {
                ctl.SendSomething();
            }
        }
        if (loadStart < 0 && now >= 0.05) {
            // The greeting went out at the first pass; whether this client was
            // connected in time to hear it is decided before anything is sent.
            std::string early;
            e2e::ReadUntil(pp, early, VERSION_REPLY, std::chrono::milliseconds(200));
            heard.Take(early.data(), early.size(), now);
            greetings = heard.versions;
            loadStart = now;
            out += VERSION_QUERY; // the marker that the configuration has gone through
            configuredQueries = 1;
        }
        if (loadStart >= 0 && !trafficDone) {
            const double due = (now - loadStart) * LINE_BYTES_PER_SECOND;
            while (out.size() - outAt < 4096 &&
                   sent + static_cast<double>(out.size() - outAt) < due) {
                out += mix.Next();
            }
            if (now >= endSeconds) {
                trafficDone = true;
                out += VERSION_QUERY; // the last word: everything before it has been read
                ++configuredQueries;
                quietUntil = now + 120.0; // two more minutes without load
            }
        }
        if (outAt < out.size() && loadStart >= 0) {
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
            heard.Take(chunk, static_cast<std::size_t>(n), now);
        }
        ctl.Read();
        if (now >= nextRss && now > 0) {
            const long rss = RssKib(sim.pid());
            // The first quarter fills the caches and buffers; after that nothing may grow.
            if (rssBaseline < 0 && now >= endSeconds / 4) {
                rssBaseline = rss;
            }
            rssPeak = std::max(rssPeak, rss);
            nextRss = now + 30.0;
        }
        if (!alive || (trafficDone && now >= quietUntil)) {
            break;
        }
    }
    const long rssEnd = RssKib(sim.pid());
    ctl.Send("quit");
    const int exitCode = sim.Wait();
    const std::string err = sim.StderrToEnd();

    const uint64_t expected = mix.queries() + configuredQueries;
    std::printf("soak: %.0f station s, %.0f bytes sent, %llu replies heard / %llu queries, "
                "%llu reports, %llu control commands, RSS %ld -> %ld kB (peak %ld)\n",
                ctl.stationSeconds(), sent, static_cast<unsigned long long>(heard.versions),
                static_cast<unsigned long long>(expected),
                static_cast<unsigned long long>(heard.reports),
                static_cast<unsigned long long>(ctl.commands()), rssBaseline, rssEnd, rssPeak);
    EXPECT_TRUE(trafficDone) << "the run ended early, at " << ctl.stationSeconds() << " s";
    EXPECT_EQ(exitCode, 0) << err;
    EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;
    EXPECT_EQ(ctl.badReply(), "") << "a control reply that is neither ok nor error";
    EXPECT_EQ(heard.versions - greetings, expected) << "a version reply for every query";
    const double transmitting = ctl.stationSeconds() - BOOT_SECONDS;
    EXPECT_GE(static_cast<double>(heard.reports), transmitting / 60.0 - 1.0) << "one a minute";
    EXPECT_GE(heard.lastReportAt, ctl.stationSeconds() - 90.0) << "still transmitting at the end";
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
