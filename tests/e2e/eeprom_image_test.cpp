// SPDX-License-Identifier: MIT
// The image file as others may have left it: a second name of another file,
// a file the user may only read, a device with no room, a file that goes
// away while the station runs. Each through the real program.
#include "tests/e2e/image_station.h"

#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace skerry::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char SAVE[] = "$PKWO,1,44,0,0\r\n";
constexpr char OPEN_FAILED_NOTICE[] = "unable to open or create: WinEmmulate_AT24C16\n";

// A dump of a station that has no image: the firmware's run-time fields (the
// first 38 bytes: position, time stamp, flags) move on, the configured ones
// stay zero.
::testing::AssertionResult ConfiguredFieldsZero(const std::string& dump) {
    if (dump.size() != 2 * 1007) {
        return ::testing::AssertionFailure() << "a dump of " << dump.size() / 2 << " bytes";
    }
    if (dump.find_first_not_of('0', 2 * 38) != std::string::npos) {
        return ::testing::AssertionFailure() << dump;
    }
    return ::testing::AssertionSuccess();
}

// Saves generation 2's schedule and lets the save run its course.
// The bytes reach the station at the line's rate: the status query behind the
// save is answered once the save has begun, and a save's 1008 runs are done
// well inside the 5000 passes after it.
void SaveGeneration(ImageStation& station, int generation) {
    station.pp->received().clear();
    station.pp->Send(ScheduleSentences(generation) + SAVE + STATUS_QUERY);
    EXPECT_TRUE(station.pp->Until(STATUS_REPLY)) << "the station took the save";
    station.RunOn(5000);
}

void SaveGenerationTwo(ImageStation& station) {
    SaveGeneration(station, 2);
}

int QuitAndWait(ImageStation& station) {
    station.control->Send("quit\n");
    return station.sim.Wait();
}

// A second hard link to the image, or to the file a symbolic link at the
// path leads to: a save renames a new file over one name, and the other would
// keep the old bytes, so the file is refused and left as it is. (A symbolic
// link to a file of one name is followed: FileRuleTest.)
TEST(EepromImageTest, AnImageWithAnotherHardLinkIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* name;
        bool throughSymlink;
        const char* lead; // the reason's opening, before "has 2 hard links"
    };
    const Case cases[] = {
        {"hard link at the path", false, "it "},
        {"symbolic link to a hard-linked file", true, "it is a symbolic link to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path other = dir.path / "passwd";
        std::string text;
        while (text.size() < 3000) {
            text += "root:x:0:0:root:/root:/bin/bash\n";
        }
        const std::vector<uint8_t> otherBytes(text.begin(), text.end());
        WriteFileBytes(other, otherBytes);
        const fs::path image = dir.path / "AT24C16.DAT";
        if (c.throughSymlink) {
            fs::create_hard_link(other, dir.path / "pier.DAT");
            fs::create_symlink("pier.DAT", image);
        } else {
            fs::create_hard_link(other, image);
        }

        ImageStation station(dir.path, image, "max");
        ASSERT_TRUE(station.Connected());
        const std::string notice = station.sim.StderrAfter("EEPROM image " + image.string() + ": ");
        const std::string lead =
            c.lead + (c.throughSymlink ? (dir.path / "pier.DAT").string() + ", which " : "");
        EXPECT_EQ(notice, "not opened: " + lead +
                              "has 2 hard links, and a save would split them: the other names "
                              "would keep the old bytes");
        station.RunOn(5000);
        EXPECT_TRUE(ConfiguredFieldsZero(station.Dump()))
            << "nothing of the other file reaches the port";
        SaveGenerationTwo(station);
        EXPECT_EQ(QuitAndWait(station), 0);
        EXPECT_NE(station.sim.StderrToEnd().find(OPEN_FAILED_NOTICE), std::string::npos);
        EXPECT_EQ(ReadFileBytes(other), otherBytes);
        EXPECT_EQ(ReadFileBytes(image), otherBytes) << "the image is left as it was";
        EXPECT_EQ(fs::is_symlink(image), c.throughSymlink);
        EXPECT_EQ(fs::hard_link_count(other), 2u);
    }
}

// A file the user may read but not write: its configuration is the one the
// station runs with; saves are told as not kept, and the file stays as it is.
TEST(EepromImageTest, AReadOnlyImageIsLoadedAndSavesAreToldAsNotKept) {
    ScratchDir dir;
    const fs::path image = dir.path / "AT24C16.DAT";
    const std::vector<uint8_t> stored = GenerationOneImage();
    WriteFileBytes(image, stored);
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path, fs::perms::all);
    // As root, the station runs as nobody: permissions do not bind the superuser.
    const auto asOrdinaryUser = [] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(126);
        }
    };
    ImageStation station(dir.path, image, "max", asOrdinaryUser);
    ASSERT_TRUE(station.Connected());
    EXPECT_EQ(station.sim.StderrAfter("EEPROM image " + image.string() + ": "),
              "opened read-only, saves will not be kept: Permission denied");
    station.RunOn(5000);
    // The first 38 bytes hold run-time fields, which the firmware moves on.
    EXPECT_EQ(station.Dump().substr(2 * 38), Hex(stored, 1007).substr(2 * 38))
        << "the stored configuration is loaded";
    SaveGenerationTwo(station);
    EXPECT_EQ(station.sim.StderrAfter("EEPROM image " + image.string() + ": "),
              "save not kept: the image was opened read-only");
    EXPECT_EQ(QuitAndWait(station), 0);
    const std::string err = station.sim.StderrToEnd();
    EXPECT_NE(err.find("opened read-only: saves will not be kept: WinEmmulate_AT24C16\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("unable to save: the previous image stays: WinEmmulate_AT24C16\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadFileBytes(image), stored);
}

// A device with no room left: a small tmpfs of the test's own where mounting
// is allowed (ENOSPC), and always a file-size limit on the program (EFBIG).
class FullDevice {
public:
    explicit FullDevice(bool tmpfs) : tmpfs_(tmpfs) {}
    ~FullDevice() {
        if (mounted_) {
            ::umount2(dir_.path.c_str(), MNT_DETACH);
        }
    }
    const fs::path& path() const { return dir_.path; }
    bool Mount() {
        mounted_ = ::mount("tmpfs", dir_.path.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        return mounted_;
    }
    void Fill() {
        if (!tmpfs_) {
            return;
        }
        std::ofstream filler(dir_.path / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i) {
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
        }
    }
    // Run in the program's process, before it starts.
    std::function<void()> Limit() const {
        if (tmpfs_) {
            return {};
        }
        return [] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
        };
    }
    const char* Reason() const { return tmpfs_ ? "No space left on device" : "File too large"; }

private:
    bool tmpfs_;
    bool mounted_ = false;
    ScratchDir dir_;
};

TEST(EepromImageTest, ADeviceWithoutRoomIsToldAndLeavesNoEmptyImage) {
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "full tmpfs" : "file-size limit");
        FullDevice device(tmpfs);
        if (tmpfs && !device.Mount()) {
            std::printf("tmpfs not mountable here: only the file-size limit is tried\n");
            continue;
        }
        const fs::path image = device.path() / "AT24C16.DAT";

        // No image yet: the one made for it does not fit.
        device.Fill();
        {
            ImageStation station(device.path(), image, "max", device.Limit());
            ASSERT_TRUE(station.Connected());
            EXPECT_EQ(station.sim.StderrAfter("EEPROM image " + image.string() + ": "),
                      std::string("not created: ") + device.Reason() + " (writing the new file)");
            station.RunOn(5000);
            EXPECT_TRUE(ConfiguredFieldsZero(station.Dump()));
            EXPECT_EQ(QuitAndWait(station), 0);
            EXPECT_NE(station.sim.StderrToEnd().find(OPEN_FAILED_NOTICE), std::string::npos);
            EXPECT_FALSE(fs::exists(image)) << "no empty or short image is left";
        }

        // An image that fits, then a save that does not.
        fs::remove(device.path() / "filler");
        const std::vector<uint8_t> stored = GenerationOneImage();
        WriteFileBytes(image, stored);
        device.Fill();
        ImageStation station(device.path(), image, "max", device.Limit());
        ASSERT_TRUE(station.Connected());
        station.RunOn(5000);
        SaveGenerationTwo(station);
        station.pp->Send(SAVE);
        station.RunOn(5000);
        EXPECT_EQ(QuitAndWait(station), 0);
        const std::string err = station.sim.StderrToEnd();
        const std::string line = "EEPROM image " + image.string() +
                                 ": save not kept: " + device.Reason() +
                                 " (writing the new file)\n";
        EXPECT_EQ(Count(err, line), 2u) << "once for each of the two saves:\n" << err;
        EXPECT_EQ(Count(err, "unable to save: the previous image stays: WinEmmulate_AT24C16\n"),
                  2u);
        EXPECT_EQ(ReadFileBytes(image), stored);
    }
}

// A save goes to the path: the file removed, or another one put there, while
// the station runs, the next save is at the path all the same.
TEST(EepromImageTest, ASaveGoesToThePathWhateverBecameOfTheFile) {
    ScratchDir dir;
    const fs::path image = dir.path / "AT24C16.DAT";
    WriteFileBytes(image, GenerationOneImage());
    ImageStation station(dir.path, image, "max");
    ASSERT_TRUE(station.Connected());
    station.RunOn(5000);

    fs::remove(image);
    SaveGenerationTwo(station);
    EXPECT_TRUE(HoldsSchedule(ReadFileBytes(image), 2)) << "saved to the removed file";

    fs::rename(image, dir.path / "moved-away");
    WriteFileBytes(image, std::vector<uint8_t>(100, 0x42));
    SaveGeneration(station, 3);
    EXPECT_TRUE(HoldsSchedule(ReadFileBytes(image), 3));
    EXPECT_TRUE(HoldsSchedule(ReadFileBytes(dir.path / "moved-away"), 2))
        << "the moved file is left alone";
    EXPECT_EQ(QuitAndWait(station), 0);
}

} // namespace
} // namespace skerry::e2e
