// SPDX-License-Identifier: MIT
// What the README says of the simulator's options that no other test holds:
// the pseudo-terminal's line, the warning of a server open to other hosts,
// and what the options do in a fleet (--panel on every station, --burst-dir
// by station name, --threads never more than the stations).
#include "tests/e2e/sim_process.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace skerry::e2e {
namespace {

TEST(DocumentedOptionsTest, APseudoTerminalIsNamedWithItsLinkAndTheLinkGoesAtTheEnd) {
    ScratchDir dir;
    const auto link = dir.path / "skerry";
    SimProcess sim(
        {"--headless", "--port", "pty:" + link.string(), "--speed", "max", "--run-for", "1s"},
        dir.path);
    EXPECT_EQ(sim.Wait(), 0);
    const std::string err = sim.StderrToEnd();
    // "presentation port on /dev/pts/N (link LINK)" on a line of its own.
    const std::string lead = "skerrylamp-sim: presentation port on /dev/pts/";
    const auto at = err.find(lead);
    ASSERT_NE(at, std::string::npos) << err;
    ASSERT_TRUE(at == 0 || err[at - 1] == '\n') << err;
    const auto digits = at + lead.size();
    const auto after = err.find_first_not_of("0123456789", digits);
    ASSERT_NE(after, std::string::npos) << err;
    EXPECT_GT(after, digits) << err;
    EXPECT_EQ(err.substr(after, err.find('\n', after) + 1 - after),
              " (link " + link.string() + ")\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(DocumentedOptionsTest, AServerOpenToOtherHostsSaysSoAndOneOnLoopbackDoesNot) {
    const struct {
        std::vector<std::string> args;
        std::string warned; // "" for no warning
    } cases[] = {
        {{"--port", "tcp:0.0.0.0:0"}, "the presentation port tcp:0.0.0.0:"},
        {{"--port", "none", "--air", "tcp:0.0.0.0:0"}, "the air port tcp:0.0.0.0:"},
        {{"--port", "tcp:127.0.0.1:0", "--air", "tcp:0"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        ScratchDir dir;
        std::vector<std::string> args = {"--headless", "--speed", "max", "--run-for", "1s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProcess sim(args, dir.path);
        EXPECT_EQ(sim.Wait(), 0);
        const std::string err = sim.StderrToEnd();
        const auto at = err.find("skerrylamp-sim: warning: ");
        if (c.warned.empty()) {
            EXPECT_EQ(at, std::string::npos) << err;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << err;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(line.find(c.warned), std::string::npos) << line;
        EXPECT_NE(line.find("is open to other hosts"), std::string::npos) << line;
    }
}

// Threads of the process with this name.
int ThreadsNamed(pid_t pid, const std::string& name) {
    int count = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string shown;
        if (std::getline(comm, shown) && shown == name) {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

struct FleetRun {
    ScratchDir dir;
    std::vector<std::string> names = {"north-pier", "buoy-7"};

    FleetRun() {
        std::ofstream fleet(dir.path / "fleet.toml");
        for (const std::string& name : names) {
            fleet << "[[station]]\nname = \"" << name << "\"\neeprom = \"" << name
                  << ".DAT\"\nport = \"tcp:0\"\nlatitude = -25.85\nlongitude = 28.25\n";
        }
    }
};

TEST(DocumentedOptionsTest, InAFleetThePanelIsEveryStationsAndBurstsGoUnderTheStationsName) {
    FleetRun fleet;
    const auto bursts = fleet.dir.path / "bursts";
    SimProcess sim({"--fleet", (fleet.dir.path / "fleet.toml").string(), "--utc",
                    "2024-06-01T12:00:00Z", "--speed", Speed("100"), "--control", "tcp:0",
                    "--panel", "1265=1", "--panel", "1223=2.5", "--threads", "8", "--burst-dir",
                    bursts.string()},
                   fleet.dir.path);
    std::vector<std::unique_ptr<TcpClient>> ports;
    for (const std::string& name : fleet.names) {
        ports.push_back(std::make_unique<TcpClient>(
            PortOf(sim.StderrAfter("presentation port of " + name + " on "))));
    }
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_TRUE(control.connected());
    // Two stations: one thread steps them beside the processor thread, however
    // many are asked for.
    // (A thread names itself as it starts: the count is read once it has.)
    for (int i = 0; i < 500 && ThreadsNamed(sim.pid(), "station worker") < 1; ++i) {
        ::usleep(10000);
    }
    ::usleep(100000);
    EXPECT_EQ(ThreadsNamed(sim.pid(), "station worker"), 1);
    for (std::size_t i = 0; i < fleet.names.size(); ++i) {
        const std::string station = "station " + fleet.names[i] + " ";
        EXPECT_EQ(control.Command(station + "get 1265"), "ok 1265 checkbox 1");
        EXPECT_EQ(control.Command(station + "get 1223"), "ok 1223 edit 2.5");
        // A one-off report in log mode keys a burst 20 slots later.
        ASSERT_TRUE(ports[i]->connected());
        ports[i]->Send("$PKWO,2,2,12345678" + std::to_string(i) + "\r\n$PKWO,1,47,0,0\r\n");
        ASSERT_TRUE(ports[i]->Until("LOG ON\r\n"));
        ports[i]->Send("$PKWO,1,21,0,0\r\n");
    }
    for (const std::string& name : fleet.names) {
        const auto csv = bursts / name / "burst-0001.csv";
        for (int i = 0; i < 6000 && !std::filesystem::exists(csv); ++i) {
            ::usleep(10000);
        }
    }
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
    for (const std::string& name : fleet.names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::exists(bursts / name / "burst-0001.wav"));
        EXPECT_TRUE(std::filesystem::exists(bursts / name / "burst-0001.csv"));
    }
    EXPECT_FALSE(std::filesystem::exists(bursts / "burst-0001.wav")) << "nothing outside them";
}

} // namespace
} // namespace skerry::e2e
