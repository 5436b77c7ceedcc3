// What the command line refuses: every bad argument ends the program with
// exit code 2 and one line on standard error that names it.
#include "tests/e2e/sim_process.h"

namespace skerry::e2e {
namespace {

struct BadArgument {
    std::vector<std::string> args;
    std::string named; // what the error line must contain
};

TEST(ArgumentsTest, BadArgumentsEndWithExitCodeTwoAndOneLineNamingThem) {
    const BadArgument cases[] = {
        {{"--frobnicate"}, "frobnicate"},
        {{"stray"}, "stray"},
        {{"--port", "serial"}, "--port"},
        {{"--port", "tcp:70000"}, "tcp:70000"},
        {{"--port", "tcp:no.such.host:5"}, "--port"},
        {{"--port", "pty:"}, "--port"},
        {{"--speed", "fast"}, "--speed"},
        {{"--speed", "-3"}, "--speed"},
        {{"--speed", "0"}, "--speed"},
        {{"--speed", "1e-9"}, "--speed"}, // would freeze the station
        {{"--speed", "1e-13"}, "--speed"},
        {{"--speed", "1000001"}, "--speed"},
        {{"--speed", "fast", "--speed", "10"}, "fast"}, // refused wherever it stands
        {{"--port", "serial", "--port", "none"}, "serial"},
        {{"--run-for", "5x", "--run-for", "5s"}, "5x"},
        {{"--run-for", "10"}, "--run-for"},
        {{"--run-for", "5x"}, "--run-for"},
        {{"--run-for", "0s"}, "--run-for"},
        {{"--utc", "2024-02-30T00:00:00Z"}, "--utc"},
        {{"--utc", "yesterday"}, "--utc"},
        {{"--control", "udp:5"}, "--control"},
        {{"--port", "stdio", "--control", "stdio"}, "--control"},
        {{"--panel", "9999=1"}, "9999=1"},
        {{"--panel", "1251=5"}, "1251=5"}, // a display
        {{"--panel", "1265=yes"}, "1265=yes"},
        {{"--panel", "1214"}, "1214"},
        {{"--port"}, "port"},
    };
    ScratchDir dir;
    for (const BadArgument& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        SimProcess sim(c.args, dir.path);
        EXPECT_EQ(sim.Wait(), 2);
        const std::string err = sim.StderrToEnd();
        EXPECT_EQ(Count(err, "\n"), 1U) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "AT24C16.DAT"))
        << "a refused command line touches nothing";
}

TEST(ArgumentsTest, OverlongArgumentIsCutInTheErrorLine) {
    ScratchDir dir;
    const std::string huge(120 * 1024, '7');
    SimProcess sim({"--port", "tcp:" + huge}, dir.path);
    EXPECT_EQ(sim.Wait(), 2);
    const std::string err = sim.StderrToEnd();
    EXPECT_EQ(Count(err, "\n"), 1U);
    EXPECT_LT(err.size(), 200U) << err.substr(0, 300);
    EXPECT_NE(err.find("--port: 'tcp:" + std::string(76, '7') + "...' (122884 bytes)"),
              std::string::npos)
        << err.substr(0, 300);
}

TEST(ArgumentsTest, TcpAloneMeansTheDefaultTcpPort) {
    ScratchDir dir;
    SimProcess sim({"--headless", "--port", "tcp", "--speed", "max", "--run-for", "1s"}, dir.path);
    EXPECT_EQ(sim.Wait(), 0);
    const std::string err = sim.StderrToEnd();
    // Another program may hold 10110; either way it is the port asked for.
    EXPECT_TRUE(err.find("presentation port on tcp:127.0.0.1:10110\n") != std::string::npos ||
                err.find("Unable to initialize tcp:127.0.0.1:10110\n") != std::string::npos)
        << err;
}

TEST(ArgumentsTest, HelpNamesEveryOptionAndItsDefault) {
    ScratchDir dir;
    SimProcess sim({"--help"}, dir.path);
    EXPECT_EQ(sim.Wait(), 0);
    sim.StdoutUntil("\x01");
    for (const char* option : {"--headless", "--port", "--eeprom", "--speed", "--utc", "--run-for",
                               "--control", "--panel", "--burst-dir", "--version", "--help"}) {
        EXPECT_NE(sim.stdoutText().find(option), std::string::npos) << option;
    }
    for (const char* fallback : {"Default: realtime", "Default: AT24C16.DAT", "PORT to 10110"}) {
        EXPECT_NE(sim.stdoutText().find(fallback), std::string::npos) << fallback;
    }
}

} // namespace
} // namespace skerry::e2e
