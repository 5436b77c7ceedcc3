// SPDX-License-Identifier: MIT
// The presentation port as a client program sees it, on every kind of line.
#include "tests/e2e/sim_process.h"

#include <fcntl.h>
#include <termios.h>

namespace skerry::e2e {
namespace {

const std::vector<std::string> BASE = {"--headless", "--utc", "2024-06-01T12:00:00Z", "--speed",
                                       Speed("10")};

std::vector<std::string> With(std::vector<std::string> extra) {
    std::vector<std::string> args = BASE;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(PresentationPortTest, VersionQueryOverPseudoTerminalGetsTheExactReply) {
    ScratchDir dir;
    const auto link = dir.path / "station-tty";
    SimProcess sim(With({"--port", "pty:" + link.string()}), dir.path);
    const std::string where = sim.StderrAfter("presentation port on ");
    ASSERT_FALSE(where.empty());
    ASSERT_TRUE(std::filesystem::is_symlink(link));

    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0U) << "the line must be raw";
    EXPECT_EQ(tio.c_oflag & OPOST, 0U);

    // The port is open before the loop starts, so the greeting waits on the line.
    std::string received;
    ASSERT_TRUE(ReadUntil(fd, received, VERSION_REPLY));
    received.clear();
    WriteAll(fd, "$PKWO,2,0\r\n");
    ASSERT_TRUE(ReadUntil(fd, received, VERSION_REPLY));
    EXPECT_EQ(received, VERSION_REPLY) << "nothing but the reply, and no echo of the query";
    ::close(fd);

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
        << "the link is removed at exit";
}

TEST(PresentationPortTest, ExistingFileAtTheLinkIsNeverReplaced) {
    ScratchDir dir;
    const auto link = dir.path / "precious";
    { std::ofstream(link) << "keep me"; }
    SimProcess sim(
        With({"--port", "pty:" + link.string(), "--run-for", "2s", "--speed", Speed("max")}),
        dir.path);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_NE(sim.StderrToEnd().find("Is this port busy?: Unable to initialize pty:"),
              std::string::npos);
    std::ifstream in(link);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");
}

TEST(PresentationPortTest, EveryTcpClientHearsTheStationAndAnyMayTalk) {
    ScratchDir dir;
    SimProcess sim(With({"--port", "tcp:0"}), dir.path);
    const uint16_t port = PortOf(sim.StderrAfter("presentation port on "));
    ASSERT_NE(port, 0);
    TcpClient a(port), b(port);
    ASSERT_TRUE(a.connected() && b.connected());

    // Split across the two clients and into pieces: the bytes join in arrival order.
    a.Send("$PKWO,");
    ::usleep(50000);
    b.Send("2,0\r\n");
    ASSERT_TRUE(a.Until(VERSION_REPLY));
    ASSERT_TRUE(b.Until(VERSION_REPLY));
    EXPECT_EQ(a.received(), VERSION_REPLY);
    EXPECT_EQ(b.received(), VERSION_REPLY);

    // A client that leaves does not disturb the others.
    { TcpClient c(port); }
    b.received().clear();
    b.Send("$PKWO,2,0\r\n");
    ASSERT_TRUE(b.Until(VERSION_REPLY));
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
}

// As `printf '$PKWO,2,0\r\n' | nc -N 127.0.0.1 10110` does it: send, shut down
// the sending side, and read until the other side is done.
TEST(PresentationPortTest, AClientThatShutsDownItsSendingSideStillHearsTheReplies) {
    ScratchDir dir;
    SimProcess sim(With({"--port", "tcp:0"}), dir.path);
    const uint16_t port = PortOf(sim.StderrAfter("presentation port on "));
    ASSERT_NE(port, 0);
    // Another client first, and the status line to it: the greeting (output
    // keeps its order) has then been said before the half-closing client comes.
    TcpClient other(port);
    ASSERT_TRUE(other.connected());
    other.Send("$PKWO,2,17,2\r\n");
    ASSERT_TRUE(other.Until("$PKWO,2,17,02,"));
    const int half = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(half, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    WriteAll(half, "$PKWO,2,0\r\n");
    ASSERT_EQ(::shutdown(half, SHUT_WR), 0);
    std::string heard;
    EXPECT_TRUE(ReadUntil(half, heard, VERSION_REPLY)) << "the reply to its own query";
    EXPECT_EQ(heard, VERSION_REPLY);
    // It goes on hearing what the station says to the others.
    heard.clear();
    other.Send("$PKWO,2,0\r\n");
    EXPECT_TRUE(ReadUntil(half, heard, VERSION_REPLY));
    EXPECT_EQ(heard, VERSION_REPLY);
    ::close(half);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(PresentationPortTest, StdioTakesAFileOfSentencesAndRunsOnAfterItsEnd) {
    ScratchDir dir;
    const auto input = dir.path / "sentences.txt";
    {
        std::ofstream f(input, std::ios::binary);
        f << "$PKWO,2,0\r\n$PKWO,1,47,0,0\r\n$PKWO,2,0\r\n";
    }
    SimProcess sim(With({"--port", "stdio", "--control", "tcp:0"}), dir.path, input);
    const uint16_t control = PortOf(sim.StderrAfter("control channel on "));
    ASSERT_NE(control, 0);
    // The bytes reach the station at the line's rate, so each sentence is
    // answered before the next has arrived, as on a real serial line.
    const std::string expected =
        std::string(VERSION_REPLY) + VERSION_REPLY + "$PKWO,2,18,LOG ON\r\n" + VERSION_REPLY;
    ASSERT_TRUE(sim.StdoutUntil(expected));
    EXPECT_EQ(sim.stdoutText(), expected) << "the greeting, then every reply, each once";

    // Standard input has ended; the station has not.
    TcpClient c(control);
    EXPECT_TRUE(RunOn(c, 1));
    EXPECT_EQ(c.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(PresentationPortTest, UnavailablePortsAreReportedAndTheStationRunsOn) {
    ScratchDir dir;
    // A port that is taken: bind it first.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string busy = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    const struct {
        std::string spec;
        std::string name;
        std::string reason;
    } cases[] = {
        {"/dev/skerry-no-such-device", "/dev/skerry-no-such-device", "No such file or directory"},
        {busy, busy, "Address already in use"},
        {"pty:" + (dir.path / "no-such-dir" / "link").string(),
         "pty:" + (dir.path / "no-such-dir" / "link").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        SimProcess sim(With({"--port", c.spec, "--control", "tcp:0"}), dir.path);
        const uint16_t control = PortOf(sim.StderrAfter("control channel on "));
        ASSERT_NE(control, 0);
        TcpClient client(control);
        // Runs on: the slot displays on the panel move (the boot counter during
        // the boot, the frame slot after it).
        const auto slots = [&client] {
            return client.Command("get 1257") + " " + client.Command("get 1251");
        };
        const std::string before = slots();
        std::string after = before;
        for (int i = 0; i < 600 && after == before; ++i) {
            ::usleep(10000);
            after = slots();
        }
        EXPECT_NE(after, before);
        client.Command("quit");
        EXPECT_EQ(sim.Wait(), 0);
        const std::string err = sim.StderrToEnd();
        EXPECT_EQ(Count(err, "Is this port busy?: Unable to initialize " + c.name + "\n"), 1U)
            << err;
        EXPECT_EQ(Count(err, "skerrylamp-sim: presentation port " + c.name +
                                 " not opened: " + c.reason + "\n"),
                  1U)
            << err;
    }
    ::close(holder);
}

} // namespace
} // namespace skerry::e2e
