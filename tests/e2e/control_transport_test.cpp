// SPDX-License-Identifier: MIT
// The control channel's transports under the ways real clients use them:
// half-closing senders, clients that never read, crowds of connections, a
// process out of descriptors, and standard input.
#include "host/port/tcp_listener.h"
#include "tests/e2e/control_station.h"
#include "tests/support/tools.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace skerry::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr std::size_t CONTROLS = 73; // `panel` lists them, then "ok panel 73"
const std::string REFUSED = "error: "s + OUT_OF_DESCRIPTORS_TEXT + "\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start) + "<no LF>");
    }
    return lines;
}

// As `printf ... | nc -q1`: send, shut down the sending side, read to the end.
TEST(ControlTransportTest, AClientThatHalfClosesGetsEveryReplyThenTheEnd) {
    ControlledStation s;
    const int fd = ConnectLoopback(s.controlPort);
    ASSERT_GE(fd, 0);
    WriteAll(fd, "get 1264\nclick 1280\nbogus\ntime"); // the last line has no LF
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    const auto text = ReadToEnd(fd, GUARD);
    ::close(fd);
    ASSERT_TRUE(text.has_value()) << "the station did not close the connection";
    const auto lines = Lines(*text);
    ASSERT_EQ(lines.size(), 4U) << *text;
    EXPECT_EQ(lines[0], "ok 1264 checkbox 1");
    EXPECT_EQ(lines[1], "ok 1280");
    EXPECT_EQ(lines[2], "error: unknown command 'bogus'");
    EXPECT_EQ(lines[3].rfind("ok passes=", 0), 0U) << lines[3];
}

// The README's own usage, with the client the dependencies install.
TEST(ControlTransportTest, SocatGetsTheRepliesToWhatItPiped) {
    if (!std::filesystem::exists("/usr/bin/socat")) {
        GTEST_SKIP() << "socat is not installed";
    }
    ControlledStation s;
    const std::string command = "printf 'get 1264\\ntime\\n' | /usr/bin/socat - TCP:127.0.0.1:" +
                                std::to_string(s.controlPort);
    const std::string out = test::RunTool(command);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 2U) << out;
    EXPECT_EQ(lines[0], "ok 1264 checkbox 1");
    EXPECT_EQ(lines[1].rfind("ok passes=", 0), 0U) << lines[1];
}

TEST(ControlTransportTest, NulTravelsEscapedAndEveryReplyKeepsItsLineEnd) {
    ControlledStation s;
    s.control->received().clear();
    s.control->Send("ge\0t 1264\nset 1269 a\0b\nget 1269\nget 1264\n"s);
    ASSERT_TRUE(s.control->Until("ok 1264 "));
    EXPECT_EQ(s.control->received(), "error: unknown command 'ge\\0t'\nok 1269\n"
                                     "ok 1269 edit a\\0b\nok 1264 checkbox 1\n");
}

// A `get` right behind a click, in the same packet, reads what the click did.
TEST(ControlTransportTest, AGetAfterAClickSeesTheClickDone) {
    ControlledStation s;
    // The stored configuration is loaded first (the reference position is
    // shown at its end), or it would overwrite the definition.
    ASSERT_NE(s.AwaitReply("get 1239", "*").find("*"), std::string::npos);
    // Event 3: analogue input 1 above 2.5 V sets regional bit 2; the status
    // query behind it is answered once the definition is stored. (Not the
    // version query: the greeting reads the same and may still be unread.)
    s.pp->Send("$PKWO,2,17,0,3,2,1,1,2.5,0\r\n" + std::string(STATUS_QUERY));
    ASSERT_TRUE(s.pp->Until(STATUS_REPLY));
    s.control->received().clear();
    s.control->Send("click 1275\nget 1458\nget 1441\nget 1446\n");
    ASSERT_TRUE(s.control->Until("ok 1446 "));
    EXPECT_EQ(s.control->received(), "ok 1275\nok 1458 indicator 1\nok 1441 indicator 1\n"
                                     "ok 1446 indicator 1\n");
}

// A client that sends without ever reading is no longer read from once its
// replies back up: the station's memory stays put and the other clients are
// served as before.
TEST(ControlTransportTest, AClientThatNeverReadsIsThrottledAndOthersAreServed) {
    ControlledStation s;
    ASSERT_EQ(s.control->Command("get 1264"), "ok 1264 checkbox 1");
    const long rssBefore = RssKb(s.sim.pid());

    // A small window, so that what the kernel takes of the replies is small
    // too and the station's own queue is what is measured.
    const int flood = ConnectLoopback(s.controlPort, true, 16 * 1024);
    ASSERT_GE(flood, 0);
    std::string requests;
    for (int i = 0; i < 10000; ++i) {
        requests += "panel\n";
    }
    constexpr std::size_t FLOOD_BYTES = 1800000; // 300 000 requests
    std::size_t sent = 0;
    while (sent < FLOOD_BYTES) {
        const ssize_t n = ::send(flood, requests.data(), requests.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{flood, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            break; // a second without room: the station has stopped reading
        }
    }
    ::usleep(300000); // whatever the station would still do with it

    const auto asked = std::chrono::steady_clock::now();
    s.control->received().clear();
    s.control->Send("time\n");
    EXPECT_TRUE(s.control->Until("\n", 3s)) << "another client waited";
    EXPECT_EQ(s.control->received().rfind("ok passes=", 0), 0U) << s.control->received();
    const auto waited = std::chrono::steady_clock::now() - asked;

    const long rssAfter = RssKb(s.sim.pid());
    // Under AddressSanitizer freed memory is held in its quarantine, so RSS
    // grows with the station's own running; the figure is only printed there.
    if (!kAddressSanitizer) {
        EXPECT_LT(rssAfter - rssBefore, 32 * 1024) << "RSS " << rssBefore << " -> " << rssAfter
                                                   << " kB after " << sent << " bytes of panel";
    }
    std::printf("flood: %zu bytes sent; RSS %ld -> %ld kB; another client's time in %lld ms\n",
                sent, rssBefore, rssAfter,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    ::close(flood); // gone without reading: dropped
    EXPECT_EQ(s.control->Command("get 1264"), "ok 1264 checkbox 1");
}

// A client that reads late gets every reply, in order, however many backed up.
TEST(ControlTransportTest, ALateReaderGetsEveryReplyInOrder) {
    ControlledStation s;
    constexpr int COUNT = 3000; // some 13 MB of replies, beyond the socket buffers
    std::string requests;
    for (int i = 0; i < COUNT; ++i) {
        requests += i % 2 == 0 ? "panel\n" : "get " + std::to_string(1150 + i % 400) + "\n";
    }
    s.control->received().clear();
    s.control->Send(requests + "time\nthe-end\n");
    ::usleep(500000);
    ASSERT_TRUE(s.control->Until("error: unknown command 'the-end'\n"));
    const std::string& got = s.control->received();
    EXPECT_EQ(Count(got, "ok panel "), static_cast<std::size_t>(COUNT / 2));
    const auto lines = Lines(got);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(COUNT / 2 * (CONTROLS + 2) + 2));
    EXPECT_EQ(lines[lines.size() - 2].rfind("ok passes=", 0), 0U);
    for (std::size_t i = 0, at = 0; i < COUNT; ++i) {
        if (i % 2 == 0) {
            at += CONTROLS;
            ASSERT_EQ(lines[at++], "ok panel " + std::to_string(CONTROLS)) << i;
        } else {
            // "ok ID ..." or "error: unknown control 'ID'"
            ASSERT_NE(lines[at++].find(std::to_string(1150 + i % 400)), std::string::npos) << i;
        }
    }
}

// Near the descriptor limit, connections beyond it are told so and closed
// (a reserve stays for the rest of the process); the accept loop does not
// spin, the connected clients are served, and once descriptors are free again
// new clients are too.
TEST(ControlTransportTest, OutOfDescriptorsNewClientsAreRefusedWithoutSpinning) {
    std::signal(SIGPIPE, SIG_IGN); // a refused socket must fail the test, not kill it
    ControlledStation s("1");
    const pid_t pid = s.sim.pid();
    const auto open = static_cast<rlim_t>(OpenDescriptors(pid));
    const rlim_t limit = open + TcpListener::DESCRIPTOR_RESERVE + 3;
    const rlimit low{limit, limit};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);

    constexpr int EXTRA = 40;
    std::vector<int> extra;
    for (int i = 0; i < EXTRA; ++i) {
        extra.push_back(ConnectLoopback(s.controlPort));
        ASSERT_GE(extra.back(), 0);
    }
    ::usleep(500000);
    const long ticksBefore = CpuTicks(pid);
    ::usleep(1000000);
    const long ticks = CpuTicks(pid) - ticksBefore;
    EXPECT_LT(ticks, ::sysconf(_SC_CLK_TCK) / 2) << "the station spun while out of descriptors";

    int refused = 0;
    std::vector<int> served;
    for (const int fd : extra) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1) {
            const auto text = ReadToEnd(fd, 5s);
            EXPECT_EQ(text, std::optional<std::string>(REFUSED));
            ++refused;
            ::close(fd);
        } else {
            served.push_back(fd);
        }
    }
    EXPECT_GE(refused, EXTRA - 8) << "only the few that fit in are taken";
    for (const int fd : served) {
        WriteAll(fd, "get 1264\n");
        std::string reply;
        EXPECT_TRUE(ReadUntil(fd, reply, "\n"));
        EXPECT_EQ(reply, "ok 1264 checkbox 1\n");
        ::close(fd);
    }
    EXPECT_EQ(s.control->Command("get 1264"), "ok 1264 checkbox 1");

    ::usleep(200000); // the station notices the closed ones
    const int again = ConnectLoopback(s.controlPort);
    ASSERT_GE(again, 0);
    WriteAll(again, "get 1264\n");
    std::string reply;
    EXPECT_TRUE(ReadUntil(again, reply, "\n"));
    EXPECT_EQ(reply, "ok 1264 checkbox 1\n");
    ::close(again);
}

// A thousand clients connecting at once all get in and are answered.
TEST(ControlTransportTest, AThousandSimultaneousConnectsAreAllServed) {
    constexpr int CLIENTS = 1000;
    // Room for the clients in this process and in the station it starts.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    constexpr rlim_t WANTED = 4096;
    if (limit.rlim_cur < WANTED) {
        limit.rlim_cur = std::min(limit.rlim_max, WANTED);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < CLIENTS + 64) {
        GTEST_SKIP() << "not enough file descriptors for " << CLIENTS << " clients";
    }
    // More than the clients a server takes by default.
    ControlledStation s(Speed("10"), {"--max-clients", std::to_string(CLIENTS)});
    // A connect the listen backlog has room for completes in the kernel at
    // once; one that finds it full is dropped and tried again after a
    // second. So all must be through before the first retry.
    const auto end = std::chrono::steady_clock::now() + 1s;
    std::vector<int> fds;
    for (int i = 0; i < CLIENTS; ++i) {
        const int fd = ConnectLoopback(s.controlPort, true);
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
    }
    std::vector<bool> connected(CLIENTS, false);
    int count = 0;
    while (count < CLIENTS && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> polls;
        std::vector<int> which;
        for (int i = 0; i < CLIENTS; ++i) {
            if (!connected[static_cast<std::size_t>(i)]) {
                polls.push_back({fds[static_cast<std::size_t>(i)], POLLOUT, 0});
                which.push_back(i);
            }
        }
        ::poll(polls.data(), polls.size(), 100);
        for (std::size_t k = 0; k < polls.size(); ++k) {
            if ((polls[k].revents & POLLOUT) != 0) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(polls[k].fd, SOL_SOCKET, SO_ERROR, &error, &size);
                EXPECT_EQ(error, 0) << std::strerror(error);
                connected[static_cast<std::size_t>(which[k])] = true;
                ++count;
            }
        }
    }
    EXPECT_EQ(count, CLIENTS) << "connected before the first retry";

    for (const int fd : fds) {
        WriteAll(fd, "get 1264\n");
    }
    int answered = 0;
    for (const int fd : fds) {
        std::string reply;
        answered += ReadUntil(fd, reply, "\n", 20s) && reply == "ok 1264 checkbox 1\n" ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, CLIENTS);
}

// Standard input shares the line handling: an overlong line is refused
// whole, a click is answered once done, and a last line without LF still runs.
TEST(ControlTransportTest, StandardInputRunsItsLinesToTheEnd) {
    ScratchDir dir;
    const auto input = dir.path / "commands";
    {
        std::ofstream f(input, std::ios::binary);
        f << "get 1264\n"
          << std::string(5000, 'x') << " quit\n"
          << "click 1275\nte\0st\ntime"s;
    }
    SimProcess sim({"--headless", "--speed", "10", "--port", "none", "--control", "stdio"},
                   dir.path, input);
    ASSERT_TRUE(sim.StdoutUntil("ok passes="));
    sim.StdoutUntil("\n");
    const auto lines = Lines(sim.stdoutText());
    ASSERT_EQ(lines.size(), 5U) << sim.stdoutText();
    EXPECT_EQ(lines[0], "ok 1264 checkbox 1");
    EXPECT_EQ(lines[1], "error: line too long");
    EXPECT_EQ(lines[2], "ok 1275");
    EXPECT_EQ(lines[3], "error: unknown command 'te\\0st'");
    EXPECT_EQ(lines[4].rfind("ok passes=", 0), 0U) << lines[4];
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0) << "the overlong line's tail must not have quit";
}

TEST(ControlTransportTest, AddressesBeyondLoopbackAreRefusedUnlessAllowed) {
    ScratchDir dir;
    for (const char* spec : {"tcp:0.0.0.0:0", "tcp::::", "tcp:[::]:0"}) {
        SCOPED_TRACE(spec);
        SimProcess sim({"--headless", "--port", "none", "--control", spec}, dir.path);
        EXPECT_EQ(sim.Wait(), 2);
        const std::string err = sim.StderrToEnd();
        EXPECT_EQ(Count(err, "\n"), 1U) << err;
        EXPECT_NE(err.find("--control-allow-remote"), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "AT24C16.DAT"));
}

} // namespace
} // namespace skerry::e2e
