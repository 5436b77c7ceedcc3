// SPDX-License-Identifier: MIT
// A fleet station's operator configuration file, written over its image
// before the start.
#include "host/shell/fleet_images.h"
#include "kernel/station_config.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

namespace skerry::test {
namespace {

const std::filesystem::path DEMO =
    std::filesystem::path(SKERRY_SOURCE_DIR) / "examples/demo-station.toml";

std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t MmsiOf(const std::vector<uint8_t>& image) {
    StationConfig c{};
    std::memcpy(c.Bytes(), image.data(), STATION_CONFIG_SIZE);
    return static_cast<uint32_t>(c.mmsi);
}

struct FleetImages : ::testing::Test {
    ScratchDir dir;
    FleetSpec fleet;

    StationSetup& Add(const std::string& name, std::optional<std::filesystem::path> config) {
        StationSetup s;
        s.name = name;
        s.eepromPath = dir / (name + ".DAT");
        s.config = std::move(config);
        return fleet.stations.emplace_back(s);
    }
};

TEST_F(FleetImages, ConfigurationsGoIntoNewAndExistingImagesKeepingWhatTheyDoNotDescribe) {
    Add("new", DEMO);
    Add("old", DEMO);
    Add("plain", std::nullopt);
    std::vector<uint8_t> old(2048, 0);
    old[2047] = 0x5A; // beyond the record: the file says nothing of it
    std::ofstream(dir / "old.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), 2048);

    const FleetImageOutcome out = EncodeFleetConfigs(fleet);
    ASSERT_EQ(out.error, "");
    const std::vector<uint8_t> made = Bytes(dir / "new.DAT");
    ASSERT_EQ(made.size(), 2048u);
    EXPECT_EQ(MmsiOf(made), 992351234u);
    const std::vector<uint8_t> kept = Bytes(dir / "old.DAT");
    ASSERT_EQ(kept.size(), 2048u);
    EXPECT_EQ(MmsiOf(kept), 992351234u);
    EXPECT_EQ(kept[2047], 0x5A);
    EXPECT_FALSE(std::filesystem::exists(dir / "plain.DAT")) << "no configuration, nothing written";
}

TEST_F(FleetImages, AMistakeInAnyFileLeavesEveryImageAsItWas) {
    const auto bad = dir / "bad.toml";
    std::ofstream(bad) << "mmsi = \"many\"\n";
    Add("first", DEMO);
    Add("second", bad);
    const FleetImageOutcome out = EncodeFleetConfigs(fleet);
    EXPECT_NE(out.error.find("station \"second\": config: " + bad.string() + ":1:"),
              std::string::npos)
        << out.error;
    EXPECT_EQ(out.error.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "first.DAT"));

    fleet.stations.clear();
    Add("missing", dir / "nowhere.toml");
    EXPECT_NE(EncodeFleetConfigs(fleet).error.find("station \"missing\": config: "),
              std::string::npos);
}

// An image the station would refuse, or could not make, is a mistake in the
// fleet file, whether or not its station has a configuration, and it is found
// before any image is made or written.
TEST_F(FleetImages, AnImageTheStationWouldRefuseStopsEveryImageBeforeAnyIsWritten) {
    struct Case {
        const char* label;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason;
        std::string image = "second.DAT";
    };
    const Case cases[] = {
        {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file"},
        {"directory", [](const auto& p) { std::filesystem::create_directory(p); },
         "it is a directory, not a regular file"},
        {"directory not there", [](const auto&) {},
         "cannot be made: its directory " + (dir / "nodir").string() + " does not exist",
         "nodir/second.DAT"},
        {"second hard link",
         [this](const auto& p) {
             std::ofstream(dir / "elsewhere.DAT") << std::string(2048, '\0');
             std::filesystem::create_hard_link(dir / "elsewhere.DAT", p);
         },
         "it has 2 hard links"},
    };
    for (const Case& c : cases) {
        for (const bool configured : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (configured ? ", configured" : ", plain"));
            fleet.stations.clear();
            std::filesystem::remove_all(dir / "first.DAT");
            std::filesystem::remove_all(dir / "second.DAT");
            std::filesystem::remove_all(dir / "elsewhere.DAT");
            Add("first", DEMO);
            Add("second", configured ? std::optional(DEMO) : std::nullopt).eepromPath =
                dir / c.image;
            c.make(dir / c.image);
            const FleetImageOutcome out = EncodeFleetConfigs(fleet);
            EXPECT_EQ(out.error.find("station \"second\": eeprom: " + (dir / c.image).string() +
                                     ": " + c.reason),
                      0u)
                << out.error;
            EXPECT_FALSE(std::filesystem::exists(dir / "first.DAT")) << "nothing written";
        }
    }
    EXPECT_EQ(MmsiOf(Bytes(dir / "elsewhere.DAT")), 0u);
}

// A linked image takes its configuration at the link's target; the link stays.
TEST_F(FleetImages, ALinkedImageIsWrittenAtItsTarget) {
    std::filesystem::create_directory(dir / "configs");
    std::ofstream(dir / "configs/linked.DAT") << std::string(2048, '\0');
    std::filesystem::create_symlink("configs/linked.DAT", dir / "linked.DAT");
    std::filesystem::create_symlink("configs/new.DAT", dir / "new.DAT");
    Add("linked", DEMO);
    Add("new", DEMO);
    const FleetImageOutcome out = EncodeFleetConfigs(fleet);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(MmsiOf(Bytes(dir / "configs/linked.DAT")), 992351234u);
    EXPECT_EQ(MmsiOf(Bytes(dir / "configs/new.DAT")), 992351234u) << "made at the target";
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked.DAT"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "new.DAT"));
}

} // namespace
} // namespace skerry::test
