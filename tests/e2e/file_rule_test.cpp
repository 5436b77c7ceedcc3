// SPDX-License-Identifier: MIT
// The file rule through the real program: a linked image is used and stays
// linked, what is not a regular file is one line and never waited on, a
// killed save's side file goes at the next start, and a fleet's stations are
// compared by the files and addresses they name, not by their spelling.
#include "tests/e2e/ctl_process.h"
#include "tests/e2e/image_station.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <sys/un.h>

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
        {"through a directory", "sub/../a.DAT", "tcp:0",
         "station \"b\": eeprom: sub/../a.DAT is an"},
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

// A station's image the station could not use, or could not make, stops the
// fleet before any other station's configuration has gone into its image.
// (Before, an image in a directory that is not there was found only once
// station a's image had been written.)
TEST(FileRuleTest, AFleetWithAnUnusableImageTouchesNoImage) {
    struct Case {
        const char* label;
        std::string image;
        bool fifo;
        std::string line;
    };
    const Case cases[] = {
        {"FIFO", "b.DAT", true, "b.DAT: it is a FIFO, not a regular file"},
        {"no directory", "nodir/b.DAT", false,
         "nodir/b.DAT: cannot be made: its directory nodir does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo((dir.path / c.image).c_str(), 0600), 0);
        }
        fs::copy_file(std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.toml",
                      dir.path / "a.toml");
        std::ofstream(dir.path / "fleet.toml")
            << FleetStation("a", "a.DAT", "none", "config = \"a.toml\"\n")
            << FleetStation("b", c.image, "none", "config = \"a.toml\"\n");
        SimProcess sim({"--fleet", "fleet.toml", "--speed", "max", "--run-for", "1s"}, dir.path);
        EXPECT_EQ(sim.Wait(), 2);
        EXPECT_EQ(sim.StderrToEnd(), "skerrylamp-sim: station \"b\": eeprom: " + c.line + "\n");
        EXPECT_FALSE(fs::exists(dir.path / "a.DAT")) << "station a's image was not made";
    }
}

// What stands where a file is read, and the reason each surface gives.
struct OddFile {
    const char* label;
    void (*make)(const fs::path& at);
    const char* reason;
};
const OddFile ODD_FILES[] = {
    {"directory", [](const fs::path& at) { fs::create_directory(at); },
     "it is a directory, not a regular file"},
    {"FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
     "it is a FIFO, not a regular file"},
    {"device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
     "it is a symbolic link to /dev/null, which is a character device, not a regular file"},
    {"socket",
     [](const fs::path& at) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         ASSERT_LT(at.string().size(), sizeof addr.sun_path);
         std::strcpy(addr.sun_path, at.c_str());
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(s);
     },
     "it is a socket, not a regular file"},
};

// A directory, FIFO, device or socket where either program reads a file: one
// line naming it and what it is, at once, and the thing left as it was. Each
// run has the guard of its wait; a program that waited on the FIFO would
// reach it and fail there. (Before, a FIFO hung every one of them, and
// skerryctl took a directory for an empty file and exited 0.)
TEST(FileRuleTest, WhatIsNotARegularFileIsOneLineAtOnceOnEverySurface) {
    struct Run {
        int code = -1;
        std::string out, err;
    };
    struct Surface {
        const char* label;
        std::function<Run(const fs::path& dir)> run; // the odd thing is dir/x
        int code;
        std::string line; // REASON stands for the reason
    };
    const auto sim = [](std::vector<std::string> args, const std::string& fleet = "") {
        return [args, fleet](const fs::path& dir) {
            if (!fleet.empty()) {
                std::ofstream(dir / "fleet.toml") << fleet;
            }
            std::vector<std::string> all = args;
            all.insert(all.end(), {"--speed", "max", "--run-for", "1s"});
            SimProcess p(all, dir);
            Run r;
            r.code = p.Wait();
            r.err = p.StderrToEnd();
            return r;
        };
    };
    const auto ctl = [](std::vector<std::string> args) {
        return [args](const fs::path& dir) {
            fs::copy_file(std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.toml",
                          dir / "ok.toml");
            const CtlResult c = RunCtl(args, dir, std::chrono::seconds(30));
            return Run{c.code, c.out, c.err};
        };
    };
    const Surface surfaces[] = {
        {"--eeprom", sim({"--headless", "--port", "none", "--eeprom", "a.DAT"}), 0,
         "skerrylamp-sim: EEPROM image a.DAT: not opened: REASON\n"},
        {"--fleet", sim({"--fleet", "x"}), 2, "skerrylamp-sim: x: cannot be read: REASON\n"},
        {"a fleet station's config",
         sim({"--fleet", "fleet.toml"}, FleetStation("a", "a.DAT", "none", "config = \"x\"\n")), 2,
         "skerrylamp-sim: station \"a\": config: x: cannot open: REASON\n"},
        {"a fleet station's eeprom",
         sim({"--fleet", "fleet.toml"},
             FleetStation("a", "a.DAT", "none") + FleetStation("b", "x", "none")),
         2, "skerrylamp-sim: station \"b\": eeprom: x: REASON\n"},
        {"skerryctl image encode", ctl({"image", "encode", "x", "-o", "a.DAT"}), 2,
         "x: cannot open: REASON\n"},
        {"skerryctl apply --dry-run", ctl({"apply", "--dry-run", "x"}), 2,
         "x: cannot open: REASON\n"},
        {"skerryctl image encode -o", ctl({"image", "encode", "ok.toml", "-o", "x"}), 2,
         "skerryctl: x: cannot open: REASON; it was left as it is\n"},
        {"skerryctl image decode", ctl({"image", "decode", "x"}), 2,
         "skerryctl: x: cannot open: REASON\n"},
        {"skerryctl lint", ctl({"lint", "x"}), 2, "x: cannot open: REASON\n"},
        {"skerryctl diff", ctl({"diff", "ok.toml", "x"}), 2, "x: cannot open: REASON\n"},
    };
    for (const Surface& s : surfaces) {
        for (const OddFile& odd : ODD_FILES) {
            SCOPED_TRACE(std::string(s.label) + " on a " + odd.label);
            ScratchDir dir;
            // --eeprom names a.DAT; the rest name x.
            const fs::path at = dir.path / (std::string(s.label) == "--eeprom" ? "a.DAT" : "x");
            odd.make(at);
            const fs::file_type before = fs::symlink_status(at).type();
            const Run r = s.run(dir.path);
            std::string line = s.line;
            line.replace(line.find("REASON"), 6, odd.reason);
            EXPECT_EQ(r.code, s.code) << r.err;
            EXPECT_EQ(Count(r.err, line), 1u) << r.err;
            EXPECT_EQ(r.out, "") << "nothing printed, nothing sent";
            EXPECT_EQ(fs::symlink_status(at).type(), before);
            if (at.filename() == "x") {
                EXPECT_FALSE(fs::exists(dir.path / "a.DAT")) << "no image made or written";
            }
        }
    }
}

// Any TOML either program reads is bounded: a station's file is a few KiB,
// and one of 200 000 schedule tables took the parser over 15 s. Past 1 MiB it
// is refused unread with its size (a sparse file: nothing is read to know);
// a file of exactly 1 MiB is still taken.
TEST(FileRuleTest, ATomlFileOverOneMebibyteIsRefusedUnread) {
    ScratchDir dir;
    const auto sparse = [&](const char* name, uintmax_t size) {
        std::ofstream(dir.path / name).put('#');
        fs::resize_file(dir.path / name, size);
    };
    sparse("big.toml", 1024 * 1024 + 1);
    const std::string refused =
        "big.toml: not read: it has 1048577 bytes, more than the 1 MiB that are read\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"image", "encode", "big.toml", "-o", "a.DAT"},
          std::vector<std::string>{"apply", "--dry-run", "big.toml"}}) {
        SCOPED_TRACE(args[0]);
        const CtlResult r = RunCtl(args, dir.path, std::chrono::seconds(30));
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(Count(r.err, refused), 1u) << r.err;
        EXPECT_FALSE(fs::exists(dir.path / "a.DAT"));
    }
    std::ofstream(dir.path / "fleet.toml")
        << FleetStation("a", "a.DAT", "none", "config = \"big.toml\"\n");
    SimProcess sim({"--fleet", "fleet.toml", "--speed", "max", "--run-for", "1s"}, dir.path);
    EXPECT_EQ(sim.Wait(), 2);
    EXPECT_EQ(sim.StderrToEnd(), "skerrylamp-sim: station \"a\": config: " + refused);
    EXPECT_FALSE(fs::exists(dir.path / "a.DAT"));

    // The fleet file itself has room for the most stations a fleet may have.
    sparse("huge-fleet.toml", 32 * 1024 * 1024 + 1);
    SimProcess fleet({"--fleet", "huge-fleet.toml"}, dir.path);
    EXPECT_EQ(fleet.Wait(), 2);
    EXPECT_EQ(fleet.StderrToEnd(), "skerrylamp-sim: huge-fleet.toml: cannot be read: it has "
                                   "33554433 bytes, more than the 32 MiB that are read\n");

    // At the bound exactly: a comment fills the file out to 1 MiB.
    const std::string head = "mmsi = 992351234\n#";
    std::ofstream(dir.path / "edge.toml")
        << head << std::string(1024 * 1024 - head.size() - 1, 'x') << '\n';
    ASSERT_EQ(fs::file_size(dir.path / "edge.toml"), 1024u * 1024u);
    const CtlResult r = RunCtl({"image", "encode", "edge.toml", "-o", "a.DAT"}, dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir.path / "a.DAT"), 2048u);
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
// there for ever, at the start and again at the close (before, the window
// never came up), and would take the others for empty settings.
TEST(FileRuleTest, WhatIsNotARegularFileAtTheViewsSettingsIsOneLineAndTheWindowRuns) {
    if (!SKERRY_HAVE_GUI) {
        GTEST_SKIP() << "built without the window";
    }
    for (const OddFile& odd : ODD_FILES) {
        SCOPED_TRACE(odd.label);
        ScratchDir dir;
        const fs::path config = dir.path / "config";
        fs::create_directories(config / "skerrylamp-sim");
        const fs::path views = config / "skerrylamp-sim" / "views.ini";
        odd.make(views);
        const fs::file_type before = fs::symlink_status(views).type();
        const fs::path image = dir.path / "AT24C16.DAT";
        ImageStation station(
            dir.path, image, "max", [&] { ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); }, true);
        ASSERT_TRUE(station.Connected());
        station.control->Send("quit\n");
        EXPECT_EQ(station.sim.Wait(), 0);
        const std::string err = station.sim.StderrToEnd();
        EXPECT_EQ(Count(err, "skerrylamp-sim: views settings " + views.string() +
                                 ": not used, the views keep their defaults and are not saved: " +
                                 odd.reason + "\n"),
                  1u)
            << err;
        EXPECT_EQ(fs::symlink_status(views).type(), before);
    }
}

} // namespace
} // namespace skerry::e2e
