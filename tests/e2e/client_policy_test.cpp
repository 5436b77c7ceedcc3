// SPDX-License-Identifier: MIT
// The rules every TCP server of the program keeps for its clients, through
// the real binary, on the presentation port, the air port and the control
// channel alike: at most --max-clients clients, one more told so in a line;
// a client that falls behind by the output bound is dropped with one line on
// standard error naming it, and the station's output does not wait for it;
// crowds of clients that never read leave the program's memory bounded and a
// new client answered.
#include "host/port/tcp_listener.h"
#include "tests/e2e/sim_process.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skerry::e2e {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr char UTC[] = "2024-06-01T12:00:00Z";

// The three servers of one run, as standard error names them.
struct Server {
    const char* label;
    const char* announced; // the start-up line's prefix (the address ends it)
    const char* name;      // how the server names itself in its own lines
    const char* refusal;   // what its refused clients read: prefix ... line end
    const char* lineEnd;
};
const Server SERVERS[] = {
    {"presentation port", "presentation port on ", "presentation port", "skerrylamp-sim: ", "\r\n"},
    {"air port", "air (shore receiver at ", "air port", "skerrylamp-sim: ", "\r\n"},
    {"control channel", "control channel on ", "control channel", "error: ", "\n"},
};

std::vector<std::string> RunArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--headless", "--utc", UTC,         "--port", "tcp:0",
                                     "--air",      "tcp:0", "--control", "tcp:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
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

// Closing with a reset: the server sees the client gone at once.
void Reset(int& fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
    fd = -1;
}

bool PeerClosed(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Everything the socket gives until its end: the refusal line of a refused client.
std::string ToEnd(int fd) {
    std::string text;
    ReadWhile(
        fd, text, [](const std::string&) { return false; }, 10s);
    return text;
}

// Sends count version queries as fast as the port takes them, reading the
// replies all the while, until every one is answered; meanwhile runs between
// times. False when the guard passes first.
bool AskAndHearAll(TcpClient& client, std::size_t count, const std::function<void()>& meanwhile) {
    std::string queries;
    for (std::size_t i = 0; i < count; ++i) {
        queries += VERSION_QUERY;
    }
    std::string_view rest(queries);
    const auto end = std::chrono::steady_clock::now() + GUARD;
    while (std::chrono::steady_clock::now() < end) {
        if (!rest.empty()) {
            const ssize_t n =
                ::send(client.fd(), rest.data(), std::min<std::size_t>(rest.size(), 4096),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        ReadWhile(
            client.fd(), client.received(), [](const std::string&) { return false; }, 5ms);
        meanwhile();
        if (rest.empty() && Count(client.received(), VERSION_REPLY) >= count) {
            return true;
        }
    }
    return false;
}

// This process's own descriptor limit raised for a test's clients; false
// when the hard limit does not allow it.
bool RoomForClients(rlim_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) {
        return true;
    }
    if (limit.rlim_max < wanted) {
        return false;
    }
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Each server takes 256 clients; the 257th is told so in a line and closed,
// standard error says once that the server is full, and a client that leaves
// makes room for exactly one more.
TEST(ClientPolicyTest, EachServerTakesTwoHundredFiftySixClientsAndRefusesTheNextWithALine) {
    ASSERT_TRUE(RoomForClients(1024));
    ScratchDir dir;
    SimProcess sim(RunArgs({"--speed", Speed("10")}), dir.path);
    std::vector<uint16_t> ports;
    for (const Server& s : SERVERS) {
        ports.push_back(PortOf(sim.StderrAfter(s.announced)));
        ASSERT_NE(ports.back(), 0) << s.label;
    }
    TcpClient control(ports[2]); // one of the control channel's clients
    ASSERT_EQ(control.Command("time").rfind("ok passes=", 0), 0U);
    constexpr std::size_t MOST = DEFAULT_MAX_CLIENTS;
    for (std::size_t k = 0; k < std::size(SERVERS); ++k) {
        const Server& s = SERVERS[k];
        SCOPED_TRACE(s.label);
        const uint16_t port = ports[k];
        const std::string where = std::string(s.name) + " tcp:127.0.0.1:" + std::to_string(port);
        const std::string refused = std::string(s.refusal) + TooManyClientsText(MOST) + s.lineEnd;

        Sockets taken;
        for (std::size_t i = k == 2 ? 1 : 0; i < MOST; ++i) {
            taken.fds.push_back(ConnectLoopback(port));
            ASSERT_GE(taken.fds.back(), 0) << i;
        }
        // Connections are taken in their order: once the next one is refused,
        // all before it are in.
        int next = ConnectLoopback(port);
        ASSERT_GE(next, 0);
        EXPECT_EQ(ToEnd(next), refused);
        ::close(next);
        for (const int fd : taken.fds) {
            ASSERT_FALSE(PeerClosed(fd)) << "a client within the limit is kept";
        }
        if (k == 0) {
            // One query, heard by the last of them: it is served.
            WriteAll(taken.fds.front(), VERSION_QUERY);
            std::string heard;
            EXPECT_TRUE(ReadUntil(taken.fds.back(), heard, VERSION_REPLY));
        } else if (k == 2) {
            WriteAll(taken.fds.back(), "time\n");
            std::string reply;
            EXPECT_TRUE(ReadUntil(taken.fds.back(), reply, "\n"));
            EXPECT_EQ(reply.rfind("ok passes=", 0), 0U) << reply;
        }

        // One leaves: the server lets its descriptor go, and has room for one.
        const std::size_t held = OpenDescriptors(sim.pid());
        Reset(taken.fds[MOST / 2]);
        for (int i = 0; i < 1000 && OpenDescriptors(sim.pid()) >= held; ++i) {
            ::usleep(10000);
        }
        ASSERT_LT(OpenDescriptors(sim.pid()), held);
        taken.fds[MOST / 2] = ConnectLoopback(port);
        next = ConnectLoopback(port);
        EXPECT_EQ(ToEnd(next), refused);
        ::close(next);
        EXPECT_FALSE(PeerClosed(taken.fds[MOST / 2])) << "the one that came in its place is kept";

        const std::string& err = sim.StderrSoFar();
        EXPECT_EQ(Count(err, "skerrylamp-sim: " + where + " has " + std::to_string(MOST) +
                                 " clients, the most it takes (--max-clients); further "
                                 "connections are refused\n"),
                  1U)
            << "said once while it stayed full: " << err;
    }
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
}

// A client of the presentation port that never reads is dropped once 64 KiB
// wait for it, with one line naming it; a client that reads hears every reply
// to its own queries meanwhile: the station never waited for the laggard.
TEST(ClientPolicyTest, AClientThatFallsBehindIsDroppedByNameAndTheStationDoesNotWaitForIt) {
    ScratchDir dir;
    SimProcess sim(RunArgs({"--speed", "max"}), dir.path);
    const uint16_t port = PortOf(sim.StderrAfter("presentation port on "));
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_NE(port, 0);
    // A small window, so that the kernel holds little of what it is sent.
    const int lazy = ConnectLoopback(port, false, 4096);
    ASSERT_GE(lazy, 0);
    sockaddr_in self{};
    socklen_t size = sizeof self;
    ::getsockname(lazy, reinterpret_cast<sockaddr*>(&self), &size);
    const std::string lazyName = "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
    TcpClient reader(port);
    ASSERT_TRUE(reader.connected());
    reader.AwaitTaken();
    reader.received().clear();

    // 8000 replies of 32 bytes: 256 KB for each client, far past the bound
    // and the kernel's buffers for the one that does not read.
    constexpr std::size_t QUERIES = 8000;
    EXPECT_TRUE(AskAndHearAll(reader, QUERIES, [&sim] { sim.StderrSoFar(); }));
    EXPECT_EQ(Count(reader.received(), VERSION_REPLY), QUERIES) << "every reply, none lost";

    // Standard error names the laggard; it finds its end after what the
    // kernel still held for it.
    const std::string drop =
        "skerrylamp-sim: presentation port tcp:127.0.0.1:" + std::to_string(port) + ": client " +
        lazyName + " dropped: it fell ";
    EXPECT_NE(sim.StderrAfter(drop), "");
    EXPECT_EQ(Count(sim.StderrSoFar(), drop), 1U) << sim.StderrSoFar();
    EXPECT_NE(sim.StderrSoFar().find("bytes behind (at most " +
                                     std::to_string(CLIENT_OUTPUT_BOUND) +
                                     " may wait for a client)\n"),
              std::string::npos)
        << sim.StderrSoFar();
    const std::string held = ToEnd(lazy);
    EXPECT_LT(held.size(), 1U << 20);
    EXPECT_TRUE(PeerClosed(lazy));
    ::close(lazy);
    EXPECT_EQ(Count(sim.StderrSoFar(), " dropped: "), 1U) << "the reader is kept";
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
}

// A thousand clients that never read on each of the three servers at once:
// the presentation port's fall behind a flood of replies and are dropped, the
// control channel's stop being read, the air port's wait. The program's
// resident set stays under 200 MB, and a new client's version query is
// answered within a second.
TEST(ClientPolicyTest,
     AThousandClientsThatNeverReadOnEachServerLeaveTheProgramBoundedAndAnswering) {
    constexpr std::size_t CLIENTS = 1000;
    if (!RoomForClients(3 * CLIENTS + 256)) {
        GTEST_SKIP() << "needs " << 3 * CLIENTS + 256 << " descriptors";
    }
    ScratchDir dir;
    SimProcess sim(RunArgs({"--speed", "max", "--max-clients", std::to_string(CLIENTS + 10)}),
                   dir.path);
    std::vector<uint16_t> ports;
    for (const Server& s : SERVERS) {
        ports.push_back(PortOf(sim.StderrAfter(s.announced)));
        ASSERT_NE(ports.back(), 0) << s.label;
    }
    TcpClient control(ports[2]);
    TcpClient reader(ports[0]);
    ASSERT_TRUE(reader.AwaitTaken());
    const std::size_t before = OpenDescriptors(sim.pid());
    const long rssBefore = RssKb(sim.pid());
    long peak = rssBefore;

    Sockets crowd;
    for (const uint16_t port : ports) {
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            crowd.fds.push_back(ConnectLoopback(port, true, 4096));
            ASSERT_GE(crowd.fds.back(), 0);
        }
    }
    for (int i = 0; i < 3000 && OpenDescriptors(sim.pid()) < before + 3 * CLIENTS; ++i) {
        ::usleep(10000);
        sim.StderrSoFar();
    }
    ASSERT_GE(OpenDescriptors(sim.pid()), before + 3 * CLIENTS) << "every client is taken";
    // The control channel's ask for more than they will read: 100 panels,
    // 230 KB, past what the kernel holds for each and the channel's 64 KiB.
    const std::string asks = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text += "panel\n";
        }
        return text;
    }();
    for (std::size_t i = 2 * CLIENTS; i < 3 * CLIENTS; ++i) {
        WriteAll(crowd.fds[i], asks);
    }

    // The presentation port's clients are sent the replies to a flood of
    // queries, some 256 KB each; each is dropped when output comes while it
    // is that far behind.
    const auto meanwhile = [&] {
        sim.StderrSoFar();
        peak = std::max(peak, RssKb(sim.pid()));
    };
    constexpr std::size_t QUERIES = 8000;
    reader.received().clear(); // the greeting holds a version line too
    EXPECT_TRUE(AskAndHearAll(reader, QUERIES, meanwhile));
    EXPECT_EQ(Count(reader.received(), VERSION_REPLY), QUERIES) << "every reply, none lost";
    const std::string dropped =
        "skerrylamp-sim: presentation port tcp:127.0.0.1:" + std::to_string(ports[0]) + ": client ";
    const auto end = std::chrono::steady_clock::now() + GUARD;
    while (Count(sim.StderrSoFar(), dropped) < CLIENTS && std::chrono::steady_clock::now() < end) {
        reader.received().clear();
        AskAndHearAll(reader, 1, meanwhile);
    }
    EXPECT_EQ(Count(sim.StderrSoFar(), dropped), CLIENTS);
    EXPECT_EQ(Count(sim.StderrSoFar(), " dropped: "), CLIENTS) << "only they are dropped";

    // Once the event loop has done what the crowd asked of it (it rests for
    // a tenth of a second), a new client's version query, the station's own
    // answer.
    for (int i = 0; i < 600; ++i) {
        const long ticks = MainThreadTicks(sim.pid());
        ::usleep(100000);
        meanwhile();
        if (MainThreadTicks(sim.pid()) - ticks < sysconf(_SC_CLK_TCK) / 50) {
            break;
        }
    }
    TcpClient asker(ports[0]);
    const auto asked = std::chrono::steady_clock::now();
    const bool answered = AskAndHearAll(asker, 1, meanwhile);
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(answered);
    EXPECT_LT(waited, 1s) << "the query is answered within a second";
    EXPECT_EQ(control.Command("time").rfind("ok passes=", 0), 0U);
    EXPECT_GE(OpenDescriptors(sim.pid()), before + 2 * CLIENTS)
        << "the air port's and the control channel's clients are kept";
    peak = std::max(peak, RssKb(sim.pid()));
    std::printf("%zu clients on each server: RSS %ld kB before them, %ld kB at most; a new "
                "client's version query answered in %lld ms\n",
                CLIENTS, rssBefore, peak,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    // Under AddressSanitizer freed memory is held in its quarantine; the
    // figure is only printed there.
    if (!kAddressSanitizer) {
        EXPECT_LT(peak, 200 * 1024) << "RSS " << rssBefore << " -> " << peak << " kB";
    }
    EXPECT_EQ(control.Command("quit"), "ok quit");
    sim.StderrSoFar();
    EXPECT_EQ(sim.Wait(), 0);
}

} // namespace
} // namespace skerry::e2e
