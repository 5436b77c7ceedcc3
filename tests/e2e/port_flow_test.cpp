// SPDX-License-Identifier: MIT
// Large and many-sentence writes, floods and crowds on the presentation port,
// through the real program. Received bytes reach the station at the line's
// rate; whatever does not fit waits in a bounded queue per client while the
// client is not read, so a sender is held back by its own transport and
// nothing is lost. Every load here is bounded in size and time and talks to
// loopback only.
#include "host/port/tcp_listener.h"
#include "tests/e2e/sim_process.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <termios.h>

namespace skerry::e2e {
namespace {

constexpr std::size_t CONFIG_SIZE = 1008;
constexpr std::string_view DUMP_HEAD = "$PKWO,2,17,00,";

std::vector<std::string> Args(std::vector<std::string> port) {
    std::vector<std::string> args = {"--headless", "--utc",    "2024-06-01T12:00:00Z",
                                     "--speed",    "10",       "--control",
                                     "tcp:0",      "--eeprom", "station.eeprom"};
    args.insert(args.end(), port.begin(), port.end());
    return args;
}

void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Writes text, all of it in the first write that the line lets through and
// the rest as the line takes it, while gathering what the station says, until
// done(received) holds. False when the guard expires first.
bool SendWhole(int fd, std::string_view text, std::string& received,
               const std::function<bool(const std::string&)>& done) {
    NonBlocking(fd);
    const auto end = std::chrono::steady_clock::now() + GUARD;
    while (std::chrono::steady_clock::now() < end) {
        if (text.empty() && done(received)) {
            return true;
        }
        pollfd p{fd, static_cast<short>(POLLIN | (text.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        if ((p.revents & POLLOUT) != 0) {
            const ssize_t n = ::write(fd, text.data(), text.size());
            if (n > 0) {
                text.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        if ((p.revents & POLLIN) != 0) {
            std::array<char, 65536> chunk;
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n > 0) {
                received.append(chunk.data(), static_cast<std::size_t>(n));
            }
        }
    }
    return false;
}

bool HasDump(const std::string& received) {
    const auto at = received.find(DUMP_HEAD);
    return at != std::string::npos && received.find("\r\n", at) != std::string::npos;
}

// The configuration bytes the last complete dump shows.
std::vector<uint8_t> DumpBytes(const std::string& received) {
    const auto at = received.rfind(DUMP_HEAD);
    std::vector<uint8_t> bytes;
    for (auto i = at + DUMP_HEAD.size(); i + 1 < received.size() && received[i] != '\r'; i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(received.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
std::string Text(const std::vector<uint8_t>& b, std::size_t at, std::size_t length) {
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(at + length));
    return s.substr(0, s.find('\0'));
}

// Closes the sockets of a test however it ends.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

// The test's own descriptor limit, set for the program it starts and put back after.
struct DescriptorLimit {
    rlimit saved{};
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit changed = saved;
        changed.rlim_cur = std::min(soft, saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &changed);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

enum class Via { Pty, Tcp };

// The program with its presentation port on a pty or TCP, the line open, and
// the stored configuration already loaded.
class Station {
public:
    explicit Station(Via via)
        : sim(Args(via == Via::Pty ? std::vector<std::string>{"--port", "pty:tty"}
                                   : std::vector<std::string>{"--port", "tcp:0"}),
              dir.path) {
        const std::string where = sim.StderrAfter("presentation port on ");
        port = PortOf(where);
        control = std::make_unique<TcpClient>(PortOf(sim.StderrAfter("control channel on ")));
        if (via == Via::Pty) {
            line = ::open((dir.path / "tty").c_str(), O_RDWR | O_NOCTTY);
            ReadUntil(line, received, VERSION_REPLY); // the greeting waits on the line
        } else {
            line = ConnectLoopback(port);
        }
        RunOn(10000);
        // Whatever was said before (a TCP client may or may not hear the
        // greeting) is read and set aside: output keeps its order.
        SendWhole(line, "$PKWO,2,17,2\r\n", received, [](const std::string& r) {
            const auto at = r.find("$PKWO,2,17,02,");
            return at != std::string::npos && r.find("\r\n", at) != std::string::npos;
        });
        received.clear();
    }
    ~Station() {
        if (line >= 0) {
            ::close(line);
        }
    }

    uint64_t Passes() {
        const std::string reply = control->Command("time");
        const auto at = reply.find("passes=");
        return at == std::string::npos ? 0 : std::stoull(reply.substr(at + 7));
    }
    void RunOn(uint64_t passes) {
        const uint64_t until = Passes() + passes;
        for (int i = 0; i < 6000 && Passes() < until; ++i) {
            ::usleep(10000);
        }
    }
    std::vector<uint8_t> Eeprom() { return ReadFileBytes(dir.path / "station.eeprom"); }

    ScratchDir dir;
    SimProcess sim;
    uint16_t port = 0; // TCP
    std::unique_ptr<TcpClient> control;
    int line = -1;
    std::string received;
};

class OneWriteTest : public ::testing::TestWithParam<Via> {};

INSTANTIATE_TEST_SUITE_P(Lines, OneWriteTest, ::testing::Values(Via::Pty, Via::Tcp),
                         [](const auto& run) { return run.param == Via::Pty ? "Pty" : "Tcp"; });

TEST_P(OneWriteTest, TwoCommandsBothAct) {
    Station s(GetParam());
    ASSERT_GE(s.line, 0);
    ASSERT_TRUE(SendWhole(s.line, "$PKWO,1,43,2,0\r\n$PKWO,1,45,0,0\r\n", s.received,
                          [](const std::string& r) {
                              return HasDump(r) && r.find("$PKWO,3,02,") != std::string::npos;
                          }))
        << "the receiver's traces and the dump: " << s.received;
}

TEST_P(OneWriteTest, RenameSaveAndDumpSaves) {
    Station s(GetParam());
    ASSERT_GE(s.line, 0);
    ASSERT_TRUE(SendWhole(s.line, "$PKWO,2,4,RENAMED PIER\r\n$PKWO,1,44,0,0\r\n$PKWO,1,45,0,0\r\n",
                          s.received, HasDump));
    EXPECT_EQ(Text(DumpBytes(s.received), 60, 15), "RENAMED PIER");
    s.RunOn(100000); // the save writes a byte per dispatch
    EXPECT_EQ(Text(s.Eeprom(), 60, 15), "RENAMED PIER") << "saved to the EEPROM file";
}

TEST_P(OneWriteTest, TheDemonstrationStationAllActs) {
    Station s(GetParam());
    ASSERT_GE(s.line, 0);
    std::ifstream in(std::filesystem::path(SKERRY_SOURCE_DIR) / "examples/demo-station.nmea",
                     std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 2000U);
    // The query after the file's last sentence (the save) tells when all of it is in.
    ASSERT_TRUE(SendWhole(s.line, file + "$PKWO,2,0\r\n", s.received, [](const std::string& r) {
        return r.find(VERSION_REPLY) != std::string::npos;
    }));
    s.RunOn(200000);
    const std::vector<uint8_t> image = s.Eeprom();
    ASSERT_GE(image.size(), CONFIG_SIZE);
    EXPECT_EQ(U32(image, 8), 992351234U) << "MMSI";
    EXPECT_EQ(Text(image, 38, 20), "SKERRY DEMO");
    EXPECT_EQ(U16(image, 4), 10);
    EXPECT_EQ(U16(image, 6), 5);
    EXPECT_EQ(image[32], 2);
    EXPECT_EQ(image[33], 2);
    EXPECT_EQ(Text(image, 60, 15), "NORTH PIER");
    EXPECT_EQ(image[29], 5) << "AtoN type";
    double radius = 0;
    std::memcpy(&radius, image.data() + 948, sizeof radius);
    EXPECT_EQ(radius, 100.0) << "off-position radius";
    for (std::size_t i = 0; i < 60; ++i) {
        SCOPED_TRACE("schedule entry " + std::to_string(i));
        const std::size_t at = 76 + 12 * i;
        EXPECT_EQ(image[at], 21);
        EXPECT_EQ(image[at + 1], i % 2 == 0 ? 1 : 2);
        EXPECT_EQ(U16(image, at + 2), 1500);
        EXPECT_EQ(U32(image, at + 4), 2250 * i);
        EXPECT_EQ(U32(image, at + 8), 2250 * i);
    }
}

// 27 KB of schedule entries, later ones overwriting earlier ones of the same
// index, with version queries among them: a lost byte spoils an entry or a
// query, a reordered one leaves an older value in place.
TEST_P(OneWriteTest, TwentySevenKilobytesAreTakenWholeAndInOrder) {
    Station s(GetParam());
    ASSERT_GE(s.line, 0);
    std::string text;
    std::vector<int> lastFor(59, -1);
    std::size_t queries = 0;
    for (int k = 0; text.size() < 27 * 1024; ++k) {
        text += "$PKWO,2,17,1," + std::to_string(k % 59) + "," + std::to_string(k) + ",21," +
                std::to_string(1 + k % 2) + ",0,0\r\n";
        lastFor[static_cast<std::size_t>(k % 59)] = k;
        if (k % 10 == 9) {
            text += "$PKWO,2,0\r\n";
            ++queries;
        }
    }
    text += "$PKWO,1,45,0,0\r\n";
    ASSERT_TRUE(SendWhole(s.line, text, s.received, HasDump))
        << Count(s.received, VERSION_REPLY) << " of " << queries << " queries answered";
    EXPECT_EQ(Count(s.received, VERSION_REPLY), queries);
    const std::vector<uint8_t> config = DumpBytes(s.received);
    ASSERT_EQ(config.size(), CONFIG_SIZE - 1);
    for (std::size_t i = 0; i < 59; ++i) {
        SCOPED_TRACE("schedule entry " + std::to_string(i));
        const std::size_t at = 76 + 12 * i;
        EXPECT_EQ(U16(config, at + 2), lastFor[i]);
        EXPECT_EQ(config[at], 21);
        EXPECT_EQ(config[at + 1], 1 + lastFor[i] % 2);
    }
}

TEST(PortFlowTest, StandardInputTakesALargeWriteWholeAndAFloodInBoundedMemory) {
    ScratchDir dir;
    SimProcess sim(Args({"--port", "stdio"}), dir.path);
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_TRUE(sim.StdoutUntil(VERSION_REPLY));
    ::usleep(100000); // past the load at start (a few hundred passes)
    std::string many;
    std::size_t queries = 0;
    while (many.size() < 27 * 1024) {
        many += "$PKWO,2,0\r\n";
        ++queries;
    }
    std::thread writer([&] { WriteAll(sim.stdinFd(), many); });
    std::string expected;
    for (std::size_t i = 0; i <= queries; ++i) {
        expected += VERSION_REPLY;
    }
    EXPECT_TRUE(sim.StdoutUntil(expected));
    writer.join();
    EXPECT_EQ(sim.stdoutText(), expected) << "the greeting and every reply, each once";

    // Bytes that form no sentence, as fast as the pipe takes them.
    const long before = RssKb(sim.pid());
    NonBlocking(sim.stdinFd());
    const std::string junk(65536, 'x');
    std::size_t flooded = 0;
    long peak = before;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::write(sim.stdinFd(), junk.data(), junk.size());
        if (n > 0) {
            flooded += static_cast<std::size_t>(n);
        } else {
            ::usleep(1000);
        }
        peak = std::max(peak, RssKb(sim.pid()));
    }
    EXPECT_LT(peak - before, 16 * 1024) << "RSS " << before << " -> " << peak << " KiB";
    // The line's rate at --speed 10 is 38 400 bytes a second; the rest waits in the pipe.
    EXPECT_LT(flooded, 2U << 20) << "the program stopped reading while its queue was full";
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
}

// A pseudo-terminal stands in for a serial device: the program opens its
// slave side as it would open /dev/ttyUSB0; the test writes on the master.
TEST(PortFlowTest, ASerialDeviceTakesALargeWriteWhole) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char slave[128];
    ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);
    {
        // Raw from the first byte on, before the program sets the line up.
        const int fd = ::open(slave, O_RDWR | O_NOCTTY);
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
        ::close(fd);
    }
    ScratchDir dir;
    SimProcess sim(Args({"--port", slave}), dir.path);
    ASSERT_EQ(sim.StderrAfter("presentation port on "), std::string(slave) + " (38400 8N1)");
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    std::string received;
    ASSERT_TRUE(ReadUntil(master, received, VERSION_REPLY)) << "the greeting";
    std::string many;
    std::size_t queries = 0;
    while (many.size() < 27 * 1024) {
        many += "$PKWO,2,0\r\n";
        ++queries;
    }
    received.clear();
    EXPECT_TRUE(
        SendWhole(master, many, received,
                  [queries](const std::string& r) { return Count(r, VERSION_REPLY) >= queries; }))
        << Count(received, VERSION_REPLY) << " of " << queries;
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
    ::close(master);
}

TEST(PortFlowTest, AFloodingClientNeitherDeafensTheStationNorGrowsIt) {
    ScratchDir dir;
    SimProcess sim(Args({"--port", "tcp:0"}), dir.path);
    const uint16_t port = PortOf(sim.StderrAfter("presentation port on "));
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    const int flooder = ConnectLoopback(port);
    ASSERT_GE(flooder, 0);
    NonBlocking(flooder);
    TcpClient asker(port);
    ASSERT_TRUE(asker.connected());

    const long before = RssKb(sim.pid());
    long peak = before;
    const std::string junk(65536, 'x');
    std::size_t flooded = 0;
    bool asked = false;
    bool answered = false;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(3)) {
        const ssize_t n = ::send(flooder, junk.data(), junk.size(), MSG_NOSIGNAL);
        if (n > 0) {
            flooded += static_cast<std::size_t>(n);
        } else {
            ::usleep(1000);
        }
        if (!asked && std::chrono::steady_clock::now() > start + std::chrono::seconds(1)) {
            asked = true;
            asker.Send("$PKWO,2,0\r\n");
        }
        if (asked && !answered) {
            answered = asker.Until(VERSION_REPLY, std::chrono::milliseconds(20));
        }
        peak = std::max(peak, RssKb(sim.pid()));
    }
    EXPECT_TRUE(answered) << "the query is answered while the flood goes on";
    EXPECT_LT(peak - before, 16 * 1024) << "RSS " << before << " -> " << peak << " KiB";
    EXPECT_LT(flooded, 64U << 20) << "the flooder was not read while its queue was full";
    ::close(flooder);
    asker.received().clear();
    asker.Send("$PKWO,2,0\r\n");
    EXPECT_TRUE(asker.Until(VERSION_REPLY));
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(PortFlowTest, AClientThatLeavesMidSentenceDoesNotHaveItCompletedByTheNext) {
    Station s(Via::Tcp);
    ASSERT_GE(s.line, 0);
    const std::vector<uint8_t> before = s.Eeprom();
    std::string received;
    // A change that only a save would bring to the EEPROM file.
    ASSERT_TRUE(
        SendWhole(s.line, "$PKWO,2,4,NOT SAVED\r\n$PKWO,2,0\r\n", received,
                  [](const std::string& r) { return r.find(VERSION_REPLY) != std::string::npos; }));
    // "$PKWO,1,4" from a client that then leaves, "4,0,0" from the next: together a save.
    // The query before it shows when the program has read the leaver's bytes.
    const int leaver = ConnectLoopback(s.port);
    ASSERT_GE(leaver, 0);
    received.clear();
    WriteAll(leaver, "$PKWO,2,0\r\n$PKWO,1,4");
    ::close(leaver);
    ASSERT_TRUE(ReadUntil(s.line, received, VERSION_REPLY));
    received.clear();
    ASSERT_TRUE(SendWhole(s.line, "4,0,0\r\n$PKWO,2,0\r\n", received, [](const std::string& r) {
        return r.find(VERSION_REPLY) != std::string::npos;
    }));
    s.RunOn(100000);
    EXPECT_EQ(s.Eeprom(), before) << "no save";
    // The station itself is unharmed: a whole save from the client that stayed works.
    received.clear();
    ASSERT_TRUE(
        SendWhole(s.line, "$PKWO,1,44,0,0\r\n$PKWO,2,0\r\n", received,
                  [](const std::string& r) { return r.find(VERSION_REPLY) != std::string::npos; }));
    s.RunOn(100000);
    EXPECT_EQ(Text(s.Eeprom(), 60, 15), "NOT SAVED");
}

// Out of descriptors, connections are told so and closed, and the accept
// loop does not spin on them: near the limit (the reserve for the rest of the
// process would be eaten into) and at it (the spare descriptor makes room to
// refuse). The connected clients are served meanwhile, and once descriptors
// are free again new clients are taken.
TEST(PortFlowTest, RunningOutOfDescriptorsRefusesWithALineAndDoesNotSpin) {
#if defined(__SANITIZE_ADDRESS__)
    // UndefinedBehaviorSanitizer tests whether memory is readable through a
    // pipe, so a process out of descriptors has every virtual call reported
    // as one on a bad object (and cannot open a suppressions file either).
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    std::signal(SIGPIPE, SIG_IGN); // a refused socket must fail the test, not kill it
    const struct {
        const char* name;
        rlim_t aboveOpen; // the limit set, over what the program holds
        std::size_t served;
    } cases[] = {
        {"near the limit", TcpListener::DESCRIPTOR_RESERVE + 3, 3},
        {"at the limit", 0, 0},
    };
    const std::string refused = "skerrylamp-sim: " + std::string(OUT_OF_DESCRIPTORS_TEXT) + "\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        SimProcess sim(Args({"--port", "tcp:0"}), dir.path);
        const uint16_t port = PortOf(sim.StderrAfter("presentation port on "));
        TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
        ASSERT_NE(port, 0);
        TcpClient first(port);
        // Both connections are made while descriptors are plenty. The status
        // line is awaited, not the version: the station greets with the
        // version's own line, and a greeting still on its way would reach the
        // clients below.
        ASSERT_EQ(control.Command("time").rfind("ok", 0), 0U);
        ASSERT_TRUE(first.AwaitTaken());
        const auto held = static_cast<rlim_t>(OpenDescriptors(sim.pid()));
        rlimit saved{};
        ASSERT_EQ(::prlimit(sim.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
        const rlimit low{held + c.aboveOpen, saved.rlim_max};
        ASSERT_EQ(::prlimit(sim.pid(), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);

        Sockets sockets;
        for (int i = 0; i < 40; ++i) {
            sockets.fds.push_back(ConnectLoopback(port));
            ASSERT_GE(sockets.fds.back(), 0) << "the backlog takes them all";
        }
        ::usleep(500000);
        const long ticks = MainThreadTicks(sim.pid());
        ::usleep(1000000);
        EXPECT_LT(MainThreadTicks(sim.pid()) - ticks, sysconf(_SC_CLK_TCK) / 4)
            << "the event loop is idle, not retrying the accept";

        std::vector<int> served;
        std::size_t told = 0;
        for (const int fd : sockets.fds) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) {
                std::string text;
                ReadWhile(
                    fd, text, [](const std::string&) { return false; }, std::chrono::seconds(5));
                EXPECT_EQ(text, refused);
                ++told;
            } else {
                served.push_back(fd);
            }
        }
        // Free numbers below the highest one held fit in too.
        EXPECT_GE(served.size(), c.served);
        EXPECT_LE(served.size(), c.served + 5) << "only the few that fit in are taken";
        EXPECT_EQ(told + served.size(), sockets.fds.size());
        for (const int fd : served) {
            WriteAll(fd, VERSION_QUERY);
            std::string reply;
            EXPECT_TRUE(ReadUntil(fd, reply, VERSION_REPLY)) << "a connected client is served";
        }
        first.received().clear();
        first.Send(VERSION_QUERY);
        EXPECT_TRUE(first.Until(VERSION_REPLY)) << "a connected client is served";

        // With descriptors again, a new client is taken.
        ASSERT_EQ(::prlimit(sim.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
        TcpClient again(port);
        again.Send(VERSION_QUERY);
        EXPECT_TRUE(again.Until(VERSION_REPLY));
        EXPECT_EQ(control.Command("quit"), "ok quit");
        EXPECT_EQ(sim.Wait(), 0) << sim.StderrToEnd();
    }
}

TEST(PortFlowTest, AThousandSimultaneousConnectionsAreAllAccepted) {
    constexpr std::size_t CLIENTS = 1000;
    rlimit limits{};
    ::getrlimit(RLIMIT_NOFILE, &limits);
    if (limits.rlim_max < 2 * CLIENTS + 64) {
        GTEST_SKIP() << "needs " << 2 * CLIENTS + 64 << " descriptors";
    }
    const DescriptorLimit enough(std::max<rlim_t>(limits.rlim_cur, 2 * CLIENTS + 64));
    ScratchDir dir;
    // More than the clients a server takes by default.
    SimProcess sim(Args({"--port", "tcp:0", "--max-clients", std::to_string(CLIENTS)}), dir.path);
    const uint16_t port = PortOf(sim.StderrAfter("presentation port on "));
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Sockets sockets;
    std::vector<int>& clients = sockets.fds;
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << std::strerror(errno);
        clients.push_back(fd);
    }
    // Every connection completes within the limit (a refused SYN is retried
    // only after a second, then three).
    std::size_t connected = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<bool> done(CLIENTS, false);
    while (connected < CLIENTS && std::chrono::steady_clock::now() < end) {
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            if (done[i]) {
                continue;
            }
            pollfd p{clients[i], POLLOUT, 0};
            if (::poll(&p, 1, 0) > 0) {
                int error = 0;
                socklen_t len = sizeof error;
                ::getsockopt(clients[i], SOL_SOCKET, SO_ERROR, &error, &len);
                done[i] = true;
                connected += error == 0 ? 1 : 0;
            }
        }
        ::usleep(10000);
    }
    EXPECT_EQ(connected, CLIENTS);
    // The program takes them from the backlog as fast as it can: wait until
    // it holds them all, then every one must hear the reply to one query.
    const auto descriptors = [&sim] { return OpenDescriptors(sim.pid()); };
    for (int i = 0; i < 1000 && descriptors() < CLIENTS; ++i) {
        ::usleep(10000);
    }
    ASSERT_GE(descriptors(), CLIENTS);
    WriteAll(clients.front(), "$PKWO,2,0\r\n");
    std::size_t heard = 0;
    for (const int fd : clients) {
        std::string in;
        heard += ReadUntil(fd, in, VERSION_REPLY, std::chrono::seconds(10)) ? 1U : 0U;
    }
    EXPECT_EQ(heard, CLIENTS);
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
}

} // namespace
} // namespace skerry::e2e
