// SPDX-License-Identifier: MIT
// Start-up and shut-down as the operator meets them: settings given on the
// command line stand, a closed terminal stops the run in order, a display
// that is not there means a headless run, and a port that fails says why.
#include "tests/e2e/sim_process.h"

#include <cstring>

namespace skerry::e2e {
namespace {

TEST(StartStopTest, OperatorSettingsOutlastTheReceiversInitialisation) {
    ScratchDir dir;
    SimProcess sim({"--headless", "--utc", "2024-06-01T12:00:00Z", "--speed", "10", "--port",
                    "none", "--control", "tcp:0", "--panel", "1264=0", "--panel", "1263=1",
                    "--panel", "1214=100", "--panel", "1223=2.5"},
                   dir.path);
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_TRUE(control.connected());
    // The receiver's initialisation checks "EPFD Quality"; the setting comes after it.
    EXPECT_EQ(control.Command("get 1264"), "ok 1264 checkbox 0");
    EXPECT_EQ(control.Command("get 1263"), "ok 1263 checkbox 1");
    EXPECT_EQ(control.Command("get 1223"), "ok 1223 edit 2.5");
    EXPECT_EQ(control.Command("get 1214"), "ok 1214 slider 100 0 180");
    // The receiver sends what the panel says: ten degrees north, no fix.
    const std::string sent = AwaitReply(control, "get 1237", "$GPGGA");
    EXPECT_NE(sent.find(",1050.7792,N,02814.9818,E,0,"), std::string::npos) << sent;
    EXPECT_NE(sent.find(",,,A*"), std::string::npos) << "RMC mode A without a fix: " << sent;
    control.Command("quit");
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(StartStopTest, HangUpStopsInOrderAsTerminationDoes) {
    ScratchDir dir;
    const auto link = dir.path / "station-tty";
    SimProcess sim({"--headless", "--speed", "10", "--port", "pty:" + link.string()}, dir.path);
    ASSERT_FALSE(sim.StderrAfter("presentation port on ").empty());
    ASSERT_TRUE(std::filesystem::is_symlink(link));

    sim.Signal(SIGHUP); // the terminal it was started from has closed
    EXPECT_EQ(sim.Wait(), 0) << "an orderly stop, not death by the signal";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
        << "the link is removed at exit";
    EXPECT_EQ(std::filesystem::file_size(dir.path / "AT24C16.DAT"), 2048U);
}

#if SKERRY_HAVE_GUI
// An X display number with no server: neither its socket nor its lock file exists.
std::string AbsentDisplay() {
    for (int n = 99; n < 199; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock")) {
            return ":" + number;
        }
    }
    return {};
}

TEST(StartStopTest, UnreachableDisplayGivesAHeadlessRunAndOneLineSayingSo) {
    const std::string display = AbsentDisplay();
    ASSERT_FALSE(display.empty());
    ScratchDir dir;
    SimProcess sim({"--port", "none", "--speed", "max", "--run-for", "2s"}, dir.path, std::nullopt,
                   {{"DISPLAY", display}, {"QT_QPA_PLATFORM", ""}}); // X11, as on a desktop
    EXPECT_EQ(sim.Wait(), 0) << "no abort";
    const std::string err = sim.StderrToEnd();
    EXPECT_EQ(Count(err, "cannot open the display " + display + "; running headless\n"), 1U) << err;
    EXPECT_EQ(Count(err, "presentation port on none"), 1U) << err;
    EXPECT_EQ(err.find("qt.qpa"), std::string::npos) << "Qt's own complaint is not shown: " << err;
    EXPECT_EQ(Count(err, "\n"), 2U) << err;
}
#endif

// A listener on a free loopback port makes that port busy: its socket, and
// the port as --port and --control spell it.
void ListenOnAFreePort(int& busy, std::string& where) {
    busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    where = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

TEST(StartStopTest, PortThatFailsToOpenIsNoticedWithItsReason) {
    int busy = -1;
    std::string where;
    ASSERT_NO_FATAL_FAILURE(ListenOnAFreePort(busy, where));

    ScratchDir dir;
    SimProcess sim({"--headless", "--port", where, "--speed", "max", "--run-for", "2s"}, dir.path);
    EXPECT_EQ(sim.Wait(), 0) << "the station runs on without its port";
    const std::string err = sim.StderrToEnd();
    ::close(busy);
    EXPECT_NE(err.find("Is this port busy?: Unable to initialize " + where + "\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(where + " not opened: " + std::strerror(EADDRINUSE) + "\n"),
              std::string::npos)
        << err;
}

// What the program itself serves or writes beside the station — the control
// channel, the air port, the air log — ends the run when it cannot be
// opened: the reason, and exit code 2. (A presentation port that fails is the
// station's own line: the station runs on without it, above.)
TEST(StartStopTest, AControlChannelOrAirThatCannotOpenEndsTheRunWithItsReason) {
    int busy = -1;
    std::string where;
    ASSERT_NO_FATAL_FAILURE(ListenOnAFreePort(busy, where));
    ScratchDir dir;
    const std::string missing = (dir.path / "no-such-dir" / "air.log").string();
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--control", where},
         "error: Unable to open the control channel " + where + ": " + std::strerror(EADDRINUSE)},
        {{"--air", where, "--control", "tcp:0"},
         "skerrylamp-sim: air port " + where + " not opened: " + std::strerror(EADDRINUSE)},
        {{"--air-log", missing, "--control", "tcp:0"},
         "skerrylamp-sim: air log " + missing + " not opened: " + std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = {"--headless", "--port", "none", "--speed", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProcess sim(args, dir.path);
        EXPECT_EQ(sim.Wait(), 2);
        const std::string err = sim.StderrToEnd();
        EXPECT_EQ(Count(err, c.said + "\n"), 1U) << err;
        EXPECT_EQ(err.find("control channel on"), std::string::npos) << err;
    }
    ::close(busy);
}

} // namespace
} // namespace skerry::e2e
