// The file rule through the real program: a linked image is used and stays
// linked, what is not a regular file is one line and never waited on, a
// killed save's side file goes at the next start, and a fleet's stations are
// compared by the files and addresses they name, not by their spelling.
#include "tests/e2e/image_station.h"

#include <algorithm>

#include <sys/stat.h>

namespace skerry::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char SAVE[] = "$PKWO,1,44,0,0\r\n";

std::string FleetStation(const std::string& name, const std::string& eeprom,
                         const std::string& port, const std::string& extra = "") {
    return "[[station]]\nname = \"" + name + "\"\neeprom = \"" + eeprom + "\"\nport = \"" + port +
           "\"\nlatitude = 1\nlongitude = 2\n" + extra;
}

// A pid that was a process's and is no longer.
pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The fleet file named by a relative path, as a user in its directory would:
// the second station's image or port is the first one's under another spelling.
TEST(FileRuleTest, AFleetRefusesEverySpellingOfOneImageOrPortAndWritesNothing) {
    struct Case {
        const char* label;
        std::string eeprom; // station b's; "DIR/" is the fleet's directory
        std::string port;   // station b's, after a's tcp:localhost:PORT
        std::string error;
    };
    const Case cases[] = {
        {"./a.DAT", "./a.DAT", "tcp:0",
         "station \"b\": eeprom: a.DAT is an earlier station's image"},
        {"absolute path", "DIR/a.DAT", "tcp:0", "station \"b\": eeprom: DIR/a.DAT is an earlier"},
        {"through a directory", "sub/../a.DAT", "tcp:0", "station \"b\": eeprom: a.DAT is an"},
        {"a symbolic link", "link.DAT", "tcp:0", "station \"b\": eeprom: link.DAT is an earlier"},
        {"localhost and 127.0.0.1", "b.DAT", "tcp:127.0.0.1:PORT",
         "station \"b\": port: tcp:127.0.0.1:PORT is an earlier station's port"},
    };
    // A port nothing listens on: the old program opened the first and told
    // the second's failure, this one starts neither.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    ::close(probe);
    const auto fill = [&](std::string text, const std::string& dir) {
        for (const auto& [from, to] : {std::pair{"DIR", dir}, std::pair{"PORT", port}}) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) {
                text.replace(at, std::string(from).size(), to);
            }
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        fs::create_directory(dir.path / "sub");
        fs::create_symlink("a.DAT", dir.path / "link.DAT");
        const std::string d = dir.path.string();
        std::ofstream(dir.path / "fleet.toml")
            << FleetStation("a", "a.DAT", "tcp:localhost:" + port)
            << FleetStation("b", fill(c.eeprom, d), fill(c.port, d), "config = \"b.toml\"\n");
        fs::copy_file(std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.toml",
                      dir.path / "b.toml");
        SimProcess sim({"--fleet", "fleet.toml", "--speed", "max", "--run-for", "1s"}, dir.path);
        EXPECT_EQ(sim.Wait(), 2);
        const std::string err = sim.StderrToEnd();
        EXPECT_NE(err.find(fill(c.error, d)), std::string::npos) << err;
        EXPECT_EQ(Count(err, "\n"), 1u) << err;
        EXPECT_EQ(Names(dir.path),
                  (std::vector<std::string>{"b.toml", "fleet.toml", "link.DAT", "sub"}))
            << "no image made or written";
    }
}

// A station's image the station could not use stops the fleet before any
// other station's configuration has gone into its image.
TEST(FileRuleTest, AFleetWithAnUnusableImageTouchesNoImage) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir.path / "b.DAT").c_str(), 0600), 0);
    fs::copy_file(std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.toml",
                  dir.path / "a.toml");
    std::ofstream(dir.path / "fleet.toml")
        << FleetStation("a", "a.DAT", "none", "config = \"a.toml\"\n")
        << FleetStation("b", "b.DAT", "none");
    SimProcess sim({"--fleet", "fleet.toml", "--speed", "max", "--run-for", "1s"}, dir.path);
    EXPECT_EQ(sim.Wait(), 2);
    const std::string err = sim.StderrToEnd();
    EXPECT_EQ(err, "skerrylamp-sim: station \"b\": eeprom: b.DAT: it is a FIFO, not a regular "
                   "file\n");
    EXPECT_FALSE(fs::exists(dir.path / "a.DAT")) << "station a's image was not made";
}

// A FIFO where a file is read: one line naming it and what it is, at once.
// Each case has the guard of Wait(); a program that waited on the FIFO would
// reach it and fail there.
TEST(FileRuleTest, AFifoWhereAFileIsReadIsOneLineAndNoWait) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string fleet; // written to fleet.toml if not empty
        int code;
        std::string line;
    };
    const Case cases[] = {
        {"--eeprom",
         {"--headless", "--port", "none", "--eeprom", "fifo"},
         "",
         0,
         "skerrylamp-sim: EEPROM image fifo: not opened: it is a FIFO, not a regular file\n"},
        {"--fleet",
         {"--fleet", "fifo"},
         "",
         2,
         "skerrylamp-sim: fifo: cannot be read: it is a FIFO, not a regular file\n"},
        {"a fleet station's config",
         {"--fleet", "fleet.toml"},
         FleetStation("a", "a.DAT", "none", "config = \"fifo\"\n"),
         2,
         "skerrylamp-sim: station \"a\": config: fifo: cannot open: it is a FIFO, not a regular "
         "file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
        if (!c.fleet.empty()) {
            std::ofstream(dir.path / "fleet.toml") << c.fleet;
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--speed", "max", "--run-for", "1s"});
        SimProcess sim(args, dir.path);
        EXPECT_EQ(sim.Wait(), c.code);
        const std::string err = sim.StderrToEnd();
        EXPECT_EQ(Count(err, c.line), 1u) << err;
        EXPECT_TRUE(fs::is_fifo(dir.path / "fifo"));
    }
}

// `ln -s configs/north-pier.DAT AT24C16.DAT`: the station runs with the
// target's configuration, and its save goes to the target, the link kept.
TEST(FileRuleTest, ALinkedImageIsUsedAndASaveKeepsTheLink) {
    ScratchDir dir;
    fs::create_directory(dir.path / "configs");
    const fs::path target = dir.path / "configs" / "north-pier.DAT";
    const std::vector<uint8_t> stored = GenerationOneImage();
    WriteFileBytes(target, stored);
    const fs::path image = dir.path / "AT24C16.DAT";
    fs::create_symlink("configs/north-pier.DAT", image);

    ImageStation station(dir.path, image, "max");
    ASSERT_TRUE(station.Connected());
    station.RunOn(5000);
    // The first 38 bytes hold run-time fields, which the firmware moves on.
    EXPECT_EQ(station.Dump().substr(2 * 38), Hex(stored, 1007).substr(2 * 38))
        << "the target's configuration is loaded";
    station.pp->received().clear();
    station.pp->Send(ScheduleSentences(2) + SAVE + STATUS_QUERY);
    ASSERT_TRUE(station.pp->Until(STATUS_REPLY));
    station.RunOn(5000);
    station.control->Send("quit\n");
    EXPECT_EQ(station.sim.Wait(), 0);
    const std::string err = station.sim.StderrToEnd();
    EXPECT_EQ(err.find("EEPROM image"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_symlink(image));
    EXPECT_EQ(fs::read_symlink(image), "configs/north-pier.DAT");
    EXPECT_TRUE(HoldsSchedule(ReadFileBytes(target), 2));
    EXPECT_EQ(Names(dir.path / "configs"), std::vector<std::string>{"north-pier.DAT"});
}

// A save killed between naming its new file and the rename leaves a whole
// hidden copy; the next start removes it and says so once.
TEST(FileRuleTest, ASideFileOfAKilledSaveIsRemovedAtTheNextStart) {
    ScratchDir dir;
    const fs::path image = dir.path / "AT24C16.DAT";
    WriteFileBytes(image, GenerationOneImage());
    const std::string side = ".AT24C16.DAT." + std::to_string(GonePid()) + "-0.new";
    std::vector<uint8_t> newer(2048, 0);
    PutSchedule(newer, 2);
    WriteFileBytes(dir.path / side, newer);

    ImageStation station(dir.path, image, "max");
    ASSERT_TRUE(station.Connected());
    EXPECT_EQ(station.sim.StderrAfter("EEPROM image " + image.string() + ": "),
              "removed " + side + ": left beside it by a save that was killed before its end");
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"AT24C16.DAT"});
    station.control->Send("quit\n");
    EXPECT_EQ(station.sim.Wait(), 0);
    EXPECT_TRUE(HoldsSchedule(ReadFileBytes(image), 1)) << "the image is the one used";
}

// The window keeps its views in views.ini; QSettings would wait on a FIFO
// there for ever, at the start and again at the close.
TEST(FileRuleTest, AFifoAtTheViewsSettingsIsOneLineAndTheWindowRuns) {
    if (!SKERRY_HAVE_GUI) {
        GTEST_SKIP() << "built without the window";
    }
    ScratchDir dir;
    const fs::path config = dir.path / "config";
    fs::create_directories(config / "skerrylamp-sim");
    const fs::path views = config / "skerrylamp-sim" / "views.ini";
    ASSERT_EQ(::mkfifo(views.c_str(), 0600), 0);
    const fs::path image = dir.path / "AT24C16.DAT";
    ImageStation station(
        dir.path, image, "max", [&] { ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); }, true);
    ASSERT_TRUE(station.Connected());
    station.control->Send("quit\n");
    EXPECT_EQ(station.sim.Wait(), 0);
    const std::string err = station.sim.StderrToEnd();
    EXPECT_EQ(Count(err, "skerrylamp-sim: views settings " + views.string() +
                             ": not used, the views keep their defaults and are not saved: it is "
                             "a FIFO, not a regular file\n"),
              1u)
        << err;
    EXPECT_TRUE(fs::is_fifo(views));
}

} // namespace
} // namespace skerry::e2e
