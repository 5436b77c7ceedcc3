// SPDX-License-Identifier: MIT
// The program at full speed through an hour's turn, with a stored schedule
// that reports only every few minutes: the receiver is off for minutes on
// end between reports, and each report must still go out, once, and be
// reported once.
#include "kernel/station_config.h"
#include "tests/e2e/sim_process.h"

#include <cstring>
#include <ostream>

namespace skerry::e2e {
namespace {

// Every `every` minutes an AtoN report at slot 1500, the receiver woken at the
// minute's first slot; channel 0 in the minutes between.
std::vector<char> ScheduleImage(uint32_t every) {
    StationConfig c{};
    c.mmsi = 992351234;
    for (uint32_t m = 0; m < 60; ++m) {
        const int32_t wake = static_cast<int32_t>(m * 2250);
        const uint8_t channel = m % every == 0 ? static_cast<uint8_t>(1 + m % 2) : 0;
        c.schedule[m] = ScheduleEntry{21, channel, 1500, wake, wake};
    }
    std::vector<char> image(2048, 0);
    std::memcpy(image.data(), &c, sizeof c);
    return image;
}

std::size_t CountFiles(const std::filesystem::path& dir, std::string_view suffix) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        n += name.size() > suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    return n;
}

struct Case {
    uint32_t every;
    std::size_t reports; // UTC 12:30:00 to 13:39:56, boot over at 12:31:56
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "every " << c.every << " minutes";
}

class LongScheduleProcess : public ::testing::TestWithParam<Case> {};

TEST_P(LongScheduleProcess, EveryReportOfTheStoredScheduleGoesOutOnce) {
    const Case c = GetParam();
    ScratchDir dir;
    const auto image = ScheduleImage(c.every);
    std::ofstream(dir.path / "station.eeprom", std::ios::binary).write(image.data(), 2048);
    std::ofstream(dir.path / "empty.txt").close();
    const auto bursts = dir.path / "bursts";

    SimProcess sim({"--headless", "--port", "stdio", "--eeprom",
                    (dir.path / "station.eeprom").string(), "--speed", "max", "--run-for", "70m",
                    "--utc", "2024-06-01T12:30:00Z", "--burst-dir", bursts.string()},
                   dir.path, dir.path / "empty.txt");
    sim.StdoutUntil("\x01never\x01"); // to the end of the run
    ASSERT_EQ(sim.Wait(), 0) << sim.StderrToEnd();

    const std::string& out = sim.stdoutText();
    EXPECT_EQ(Count(out, "!AIVDO,2,1,"), c.reports);
    EXPECT_EQ(Count(out, "!AIVDO,2,2,"), c.reports);
    EXPECT_EQ(CountFiles(bursts, ".wav"), c.reports) << "one burst per report";
}

INSTANTIATE_TEST_SUITE_P(Schedules, LongScheduleProcess,
                         ::testing::Values(Case{1, 68}, Case{3, 23}, Case{60, 1}),
                         [](const auto& test) {
                             return "Every" + std::to_string(test.param.every) + "Minutes";
                         });

} // namespace
} // namespace skerry::e2e
