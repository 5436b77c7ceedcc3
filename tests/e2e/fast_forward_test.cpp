// SPDX-License-Identifier: MIT
// One configured station-hour of the program at full speed: its port output
// and its EEPROM file are the same byte for byte whether the processor loop
// counts its quiet passes at once or runs every pass (--step-every-pass), and
// the output is the transcript pinned in tests/e2e/golden/. The station is
// configured by its EEPROM image, which it loads in its first ten
// milliseconds, so that both runs start from the same pass whatever the host's
// scheduling. SKERRY_UPDATE_GOLDEN=1 rewrites the transcript after an intended
// change.
#include "tests/e2e/sim_process.h"
#include "tests/support/station_fixture.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace skerry::e2e {
namespace {

const std::filesystem::path SOURCE = SKERRY_SOURCE_DIR;
const std::filesystem::path GOLDEN = SOURCE / "tests/e2e/golden/demo-station-hour.txt";

// The example station as the station itself saves it: its sentences through
// the interpreter, then its closing save through the EEPROM tasks.
std::vector<uint8_t> DemoStationImage() {
    test::StationFixture f;
    std::ifstream in(SOURCE / "examples/demo-station.nmea");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        f.Receive(line + "\r\n");
        f.DrainTasks();
    }
    return {f.host.eeprom.begin(), f.host.eeprom.end()};
}

struct HourRun {
    std::string port;
    std::vector<uint8_t> eeprom;
    int exitCode = -1;
};

HourRun RunHour(const std::vector<uint8_t>& image, bool stepEveryPass) {
    ScratchDir dir;
    const auto eeprom = dir.path / "station.eeprom";
    {
        std::ofstream out(eeprom, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    std::vector<std::string> args = {"--headless", "--port",       "stdio",
                                     "--speed",    "max",          "--run-for",
                                     "1h",         "--utc",        "2024-06-01T12:00:00Z",
                                     "--eeprom",   eeprom.string()};
    if (stepEveryPass) {
        args.emplace_back("--step-every-pass");
    }
    SimProcess sim(args, dir.path, std::filesystem::path("/dev/null"));
    HourRun run;
    ReadUntil(sim.stdoutFd(), run.port, "\x01 to the end \x01", std::chrono::minutes(5));
    run.exitCode = sim.Wait();
    run.eeprom = ReadFileBytes(eeprom);
    return run;
}

TEST(FastForwardTest, AConfiguredHourIsTheSameSteppedAndAsPinned) {
    const std::vector<uint8_t> image = DemoStationImage();
    ASSERT_EQ(image.size(), 2048U);
    const HourRun fast = RunHour(image, false);
    const HourRun stepped = RunHour(image, true);
    EXPECT_EQ(fast.exitCode, 0);
    EXPECT_EQ(stepped.exitCode, 0);
    // The hour: the greeting, two minutes of boot, then a report every minute.
    EXPECT_EQ(fast.port.rfind(VERSION_REPLY, 0), 0U) << fast.port.substr(0, 200);
    EXPECT_GE(Count(fast.port, "!AIVDO,2,1,"), 55U);
    EXPECT_TRUE(fast.port == stepped.port)
        << "fast-forward " << fast.port.size() << " bytes, stepped " << stepped.port.size();
    EXPECT_EQ(fast.eeprom, image) << "the hour only reads the image";
    EXPECT_EQ(fast.eeprom, stepped.eeprom);

    if (std::getenv("SKERRY_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(GOLDEN, std::ios::binary) << fast.port;
        GTEST_SKIP() << "rewrote " << GOLDEN;
    }
    std::ifstream golden(GOLDEN, std::ios::binary);
    const std::string pinned{std::istreambuf_iterator<char>(golden),
                             std::istreambuf_iterator<char>()};
    EXPECT_TRUE(fast.port == pinned)
        << "the hour's output is no longer " << GOLDEN << " (SKERRY_UPDATE_GOLDEN=1 rewrites it)";
}

} // namespace
} // namespace skerry::e2e
