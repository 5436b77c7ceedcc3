// SPDX-License-Identifier: MIT
// Fleets under the descriptor limit a desktop session commonly has
// (`ulimit -n 1024`, set on the program alone): a station without a port
// holds no descriptor, the program raises its soft limit to the hard one, and
// a fleet that would still need more is refused at the start with the number
// it needs, nothing started.
#include "tests/e2e/sim_process.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace skerry::e2e {
namespace {

constexpr char UTC[] = "2024-06-01T12:00:00Z";

// A fleet of count stations, each on port; the first two report every minute
// in one slot (one of them is heard, the other collides), the others are
// bare images.
void WriteFleet(const std::filesystem::path& dir, std::size_t count, const std::string& port) {
    std::ofstream(dir / "report.toml")
        << "mmsi = 992351001\nname = \"REPORTER\"\naton_type = 5\n"
           "dimensions = { a = 1, b = 1, c = 1, d = 1 }\n"
           "[[schedule]]\nminute = \"all\"\nmessage = 21\nchannel = \"A\"\nslot = 1100\n"
           "wake_slot = 0\nbeacon_slot = 0\n";
    std::ofstream fleet(dir / "fleet.toml");
    for (std::size_t k = 0; k < count; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "s%04zu", k);
        fleet << "[[station]]\nname = \"" << name << "\"\neeprom = \"" << name
              << ".DAT\"\nport = \"" << port
              << "\"\nlatitude = " << -25.85 + 0.0001 * static_cast<double>(k)
              << "\nlongitude = 28.25\n"
              << (k < 2 ? "config = \"report.toml\"\n" : "");
    }
}

// "Max open files  SOFT  HARD  files" of /proc/PID/limits.
std::pair<std::string, std::string> OpenFilesLimit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream words(line.substr(14));
            std::string soft, hard;
            words >> soft >> hard;
            return {soft, hard};
        }
    }
    return {};
}

// 1000 and 5000 stations without a port under a limit of 1024: every
// station, the control channel and the air log open; the run holds a handful
// of descriptors, not two a station.
TEST(DescriptorLimitTest, FleetsWithoutPortsRunWhole) {
    for (const std::size_t count : {1000U, 5000U}) {
        SCOPED_TRACE(count);
        ScratchDir dir;
        WriteFleet(dir.path, count, "none");
        SimProcess sim({"--fleet", "fleet.toml", "--utc", UTC, "--speed", "max", "--air-log",
                        "air.log", "--control", "tcp:0"},
                       dir.path, std::nullopt, {}, rlimit{1024, 1024});
        TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
        ASSERT_TRUE(control.connected()) << sim.StderrToEnd();
        const std::size_t held = OpenDescriptors(sim.pid());
        // The reports of minutes 2 and 3 are on the air.
        ASSERT_TRUE(RunOn(control, static_cast<uint64_t>(240 * PASSES_PER_SECOND)));
        EXPECT_EQ(control.Command("quit"), "ok quit");
        EXPECT_EQ(sim.Wait(), 0);
        const std::string err = sim.StderrToEnd();
        EXPECT_EQ(Count(err, " on none\n"), count) << "every station starts";
        EXPECT_EQ(err.find("not opened"), std::string::npos) << err.substr(0, 2000);
        EXPECT_EQ(err.find("Too many open files"), std::string::npos);
        std::ifstream log(dir.path / "air.log");
        const std::string heard((std::istreambuf_iterator<char>(log)),
                                std::istreambuf_iterator<char>());
        EXPECT_GE(Count(heard, " s0000 A minute "), 2U) << heard;
        EXPECT_LT(held, 64U) << "descriptors held by the running fleet";
        std::printf("%zu stations without a port under ulimit -n 1024: %zu descriptors held\n",
                    count, held);
    }
}

// A station with a TCP port holds its listener. Under a hard limit of 1024,
// 1000 of them cannot be had: the start refuses the run in one line with the
// number it needs, before any image is made. With the hard limit above it,
// the program raises its own soft limit and runs them all.
TEST(DescriptorLimitTest, AFleetBeyondTheHardLimitIsRefusedAndOneWithinItRaisesTheSoftLimit) {
    constexpr std::size_t COUNT = 1000;
    {
        ScratchDir dir;
        WriteFleet(dir.path, COUNT, "tcp:0");
        SimProcess sim(
            {"--fleet", "fleet.toml", "--utc", UTC, "--speed", "max", "--control", "tcp:0"},
            dir.path, std::nullopt, {}, rlimit{1024, 1024});
        EXPECT_EQ(sim.Wait(), 2);
        const std::string err = sim.StderrToEnd();
        EXPECT_EQ(Count(err, "\n"), 1U) << err;
        const std::string says = "skerrylamp-sim: the fleet of 1000 stations needs ";
        ASSERT_EQ(err.rfind(says, 0), 0U) << err;
        const std::size_t needed = std::stoul(err.substr(says.size()));
        EXPECT_GT(needed, 1024U);
        EXPECT_LT(needed, 1100U);
        EXPECT_NE(err.find(" file descriptors, and the process may have only 1024 "),
                  std::string::npos)
            << err;
        EXPECT_FALSE(std::filesystem::exists(dir.path / "s0000.DAT")) << "nothing started";
        std::printf("%zu stations on TCP under a hard limit of 1024: %s", COUNT, err.c_str());
    }
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_max < 4096) {
        GTEST_SKIP() << "the raise needs a hard limit of 4096";
    }
    ScratchDir dir;
    WriteFleet(dir.path, COUNT, "tcp:0");
    SimProcess sim({"--fleet", "fleet.toml", "--utc", UTC, "--speed", "max", "--control", "tcp:0"},
                   dir.path, std::nullopt, {}, rlimit{1024, 4096});
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_TRUE(control.connected());
    EXPECT_EQ(OpenFilesLimit(sim.pid()), std::make_pair(std::string("4096"), std::string("4096")));
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0);
    const std::string err = sim.StderrToEnd();
    EXPECT_EQ(Count(err, " on tcp:127.0.0.1:"), COUNT + 1) << "every station's port, and control";
    EXPECT_EQ(err.find("not opened"), std::string::npos);
}

} // namespace
} // namespace skerry::e2e
