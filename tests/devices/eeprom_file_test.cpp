// SPDX-License-Identifier: MIT
#include "host/devices/eeprom_file.h"
#include "host/notify/notifier.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace skerry {
namespace {

namespace fs = std::filesystem;
using std::chrono_literals::operator""ms;
using test::ScratchDir;

class RecordingNotifier : public Notifier {
public:
    std::vector<std::pair<std::string, std::string>> notices; // text, caption
    void Notify(std::string_view text, std::string_view caption) override {
        notices.emplace_back(std::string(text), std::string(caption));
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const auto& n : notices) {
            EXPECT_EQ(n.first, EEPROM_NOTICE_TEXT);
            out.push_back(n.second);
        }
        return out;
    }
};

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAllTo(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Pattern(std::size_t length, unsigned seed) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + seed * 31 + 3);
    }
    return bytes;
}

// What the program writes to standard error meanwhile.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() { Restore(); }
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) {
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    void Restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_;
    int saved_ = -1;
};

// A private directory per test, removed afterwards.
class EepromFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        dir = scratch.path;
        image = dir / EEPROM_FILE_NAME;
    }
    void TearDown() override {
        eeprom.EepromClose();
        if (mounted) {
            ::umount2(dir.c_str(), MNT_DETACH);
        }
    }

    ScratchDir scratch{"skerry-eeprom"};

    std::vector<uint8_t> OnDisk() const { return ReadAll(image); }
    void WriteFile(const std::vector<uint8_t>& bytes) const { WriteAllTo(image, bytes); }
    static void WriteTo(EepromFile& e, unsigned address, uint8_t value) {
        e.EepromWriteByte(160, static_cast<uint8_t>(address >> 8),
                          static_cast<uint16_t>(address & 0xFF), &value);
    }
    void Write(unsigned address, uint8_t value) { WriteTo(eeprom, address, value); }
    uint8_t Read(unsigned address) {
        return eeprom.EepromReadByte(161, static_cast<uint8_t>(address >> 8),
                                     static_cast<uint16_t>(address & 0xFF));
    }
    // The firmware's save: addresses 0..1007 in order, one byte each.
    static void SaveTo(EepromFile& e, const std::vector<uint8_t>& config) {
        for (unsigned address = 0; address < 1008; ++address) {
            WriteTo(e, address, config[address]);
        }
    }
    void Save(const std::vector<uint8_t>& config) { SaveTo(eeprom, config); }
    // Entries of the directory other than the image: what a save left behind.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename() != EEPROM_FILE_NAME) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // Runs check as an ordinary user: file permissions do not bind the superuser.
    void AsOrdinaryUser(const std::function<void()>& check) {
        if (::geteuid() != 0) {
            check();
            return;
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(3);
            }
            check();
            std::fflush(stdout);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the check failed as an ordinary user (its output is above)";
    }

    fs::path dir;
    fs::path image;
    bool mounted = false;
    RecordingNotifier notifier;
    EepromFile eeprom{notifier};
};

TEST_F(EepromFileTest, MissingFileIsCreatedAsTwoKibibytesOfZeros) {
    eeprom.EepromOpen(image);
    ASSERT_TRUE(eeprom.IsOpen());
    EXPECT_TRUE(notifier.notices.empty());
    EXPECT_EQ(OnDisk(), std::vector<uint8_t>(EEPROM_SIZE, 0));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(EepromFileTest, DefaultPathIsTheImageInTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    eeprom.EepromOpen();
    fs::current_path(previous);
    ASSERT_TRUE(eeprom.IsOpen());
    EXPECT_EQ(eeprom.Path(), fs::path(dir) / "AT24C16.DAT");
    EXPECT_EQ(fs::file_size(image), EEPROM_SIZE);
}

TEST_F(EepromFileTest, PathLongerThanTwoHundredCharactersIsUsedInFull) {
    fs::path deep = dir;
    for (int level = 0; level < 8; ++level) {
        deep /= std::string(40, static_cast<char>('a' + level));
    }
    fs::create_directories(deep);
    image = deep / EEPROM_FILE_NAME;
    ASSERT_GT(image.string().size(), 300u);
    eeprom.EepromOpen(image);
    ASSERT_TRUE(eeprom.IsOpen());
    Save(Pattern(1008, 4));
    EXPECT_EQ(OnDisk()[1], Pattern(1008, 4)[1]);
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(EepromFileTest, ExistingFileOfAnyLengthIsUsedUnchanged) {
    for (const size_t length : {size_t{0}, size_t{1}, size_t{1000}, size_t{4096}}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> contents = Pattern(length, 0);
        WriteFile(contents);
        eeprom.EepromOpen(image);
        EXPECT_TRUE(eeprom.IsOpen());
        EXPECT_EQ(Read(0), length > 0 ? contents[0] : 0);
        eeprom.EepromClose();
        EXPECT_EQ(OnDisk(), contents);
    }
}

TEST_F(EepromFileTest, AddressIsHighByteTimes256PlusLowByte) {
    eeprom.EepromOpen(image);
    eeprom.EepromWriteByte(160, 3, 0xF0, std::array<uint8_t, 1>{0xA5}.data());
    eeprom.EepromWriteByte(160, 7, 0xFF, std::array<uint8_t, 1>{0x5A}.data());
    const std::vector<uint8_t> disk = OnDisk();
    ASSERT_EQ(disk.size(), EEPROM_SIZE);
    EXPECT_EQ(disk[1008], 0xA5);
    EXPECT_EQ(disk[2047], 0x5A);
    EXPECT_EQ(disk[1007], 0);
    EXPECT_EQ(disk[1009], 0);
    EXPECT_EQ(eeprom.EepromReadByte(161, 7, 0xFF), 0x5A);
    EXPECT_EQ(eeprom.EepromReadByte(161, 3, 0xF0), 0xA5);
    EXPECT_EQ(eeprom.EepromLatch(), 0xA5);
}

// Reads see every byte at once; the file gets the save whole at its last byte.
TEST_F(EepromFileTest, ASaveReachesTheFileWholeAtItsLastByte) {
    WriteFile(Pattern(EEPROM_SIZE, 1));
    eeprom.EepromOpen(image);
    const std::vector<uint8_t> config = Pattern(1008, 2);
    for (unsigned address = 0; address < 1007; ++address) {
        Write(address, config[address]);
        ASSERT_EQ(Read(address), config[address]);
    }
    EXPECT_TRUE(eeprom.SaveInProgress());
    EXPECT_EQ(OnDisk(), Pattern(EEPROM_SIZE, 1)) << "no part of an unfinished save is in the file";
    Write(1007, config[1007]);
    EXPECT_FALSE(eeprom.SaveInProgress());
    std::vector<uint8_t> expected = Pattern(EEPROM_SIZE, 1);
    std::copy(config.begin(), config.end(), expected.begin());
    EXPECT_EQ(OnDisk(), expected) << "the file is still open";
    EXPECT_TRUE(Leftovers().empty());

    // A clear ends at the device's last byte.
    for (unsigned address = 0; address < EEPROM_SIZE; ++address) {
        Write(address, 0);
    }
    EXPECT_EQ(OnDisk(), std::vector<uint8_t>(EEPROM_SIZE, 0));
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(EepromFileTest, WrittenBytesSurviveTheProcessBeingKilled) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordingNotifier quiet;
        EepromFile doomed(quiet);
        doomed.EepromOpen(image);
        SaveTo(doomed, Pattern(1008, 5));
        ::kill(::getpid(), SIGKILL); // no destructor, no close, no flush
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<uint8_t> disk = OnDisk();
    ASSERT_EQ(disk.size(), EEPROM_SIZE);
    EXPECT_TRUE(std::equal(disk.begin(), disk.begin() + 1008, Pattern(1008, 5).begin()));
}

// A child saves generation after generation as fast as it can; it is killed
// at a random moment. The file must then hold one generation whole.
TEST_F(EepromFileTest, AKillAtAnyMomentLeavesOneWholeSave) {
    constexpr int ROUNDS = 100;
    std::mt19937 rng(20240601);
    int newer = 0;
    std::size_t sideFiles = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        WriteFile(Pattern(EEPROM_SIZE, 0));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordingNotifier quiet;
            EepromFile doomed(quiet);
            doomed.EepromOpen(image);
            for (unsigned generation = 1;; ++generation) {
                SaveTo(doomed, Pattern(1008, generation));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        const std::vector<uint8_t> disk = OnDisk();
        ASSERT_EQ(disk.size(), EEPROM_SIZE) << "round " << round;
        // Byte 0 tells the generation (modulo 256, as the pattern repeats).
        unsigned generation = 0;
        while (Pattern(1, generation)[0] != disk[0]) {
            ++generation;
        }
        const std::vector<uint8_t> config = Pattern(1008, generation);
        ASSERT_TRUE(std::equal(config.begin(), config.end(), disk.begin()))
            << "round " << round << ": the image mixes two saves";
        EXPECT_TRUE(
            std::equal(disk.begin() + 1008, disk.end(), Pattern(EEPROM_SIZE, 0).begin() + 1008));
        newer += generation != 0;
        // At most the one side file whose rename the kill came between; the
        // next start removes it.
        sideFiles += Leftovers().size();
        {
            RecordingNotifier quiet;
            EepromFile next(quiet);
            next.EepromOpen(image);
        }
        ASSERT_EQ(Leftovers(), std::vector<std::string>{}) << "round " << round;
    }
    std::printf("side files left by %d kills, each removed by the next open: %zu\n", ROUNDS,
                sideFiles);
    EXPECT_GT(newer, 0) << "the kills all came before the first save had finished";
}

// Killed during the creation of the image, again and again: there is then
// either no image or a whole one, never a short one.
TEST_F(EepromFileTest, AKillDuringCreationLeavesNoShortImage) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordingNotifier quiet;
            for (;;) {
                ::unlink(image.c_str());
                EepromFile doomed(quiet);
                doomed.EepromOpen(image);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 5000));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        if (fs::exists(image)) {
            ASSERT_EQ(OnDisk(), std::vector<uint8_t>(EEPROM_SIZE, 0)) << "round " << round;
        }
        for (const std::string& name : Leftovers()) {
            fs::remove(dir / name);
        }
    }
}

TEST_F(EepromFileTest, ReadsBeyondTheEndReturnTheLatchUnchanged) {
    WriteFile(std::vector<uint8_t>(1000, 0x11));
    eeprom.EepromOpen(image);
    Write(999, 0x42);
    EXPECT_EQ(Read(999), 0x42);
    EXPECT_EQ(Read(2000), 0x42);
    EXPECT_EQ(Read(1000), 0x42);
    EXPECT_EQ(Read(0), 0x11);
    EXPECT_EQ(Read(2047), 0x11);
    eeprom.EepromClose();
    EXPECT_EQ(fs::file_size(image), 1000u);
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(EepromFileTest, WritePastTheEndExtendsTheFile) {
    WriteFile({1, 2, 3});
    eeprom.EepromOpen(image);
    Write(10, 0x77);
    EXPECT_EQ(Read(10), 0x77);
    eeprom.EepromClose(); // a byte that belongs to no save is written at the close
    const std::vector<uint8_t> expected{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0x77};
    EXPECT_EQ(OnDisk(), expected);
}

TEST_F(EepromFileTest, BytesPersistAcrossOpenings) {
    eeprom.EepromOpen(image);
    Write(500, 0x99);
    eeprom.EepromClose();
    EepromFile second(notifier);
    second.EepromOpen(image);
    EXPECT_EQ(second.EepromReadByte(161, 1, 0xF4), 0x99);
}

// `ln -s configs/north-pier.DAT AT24C16.DAT`: the stored configuration is the
// target's, and a save goes to the target and leaves the link a link.
TEST_F(EepromFileTest, ALinkedImageIsUsedAndASaveKeepsTheLink) {
    fs::create_directory(dir / "configs");
    const fs::path target = dir / "configs" / "north-pier.DAT";
    WriteAllTo(target, Pattern(EEPROM_SIZE, 1));
    fs::create_symlink("configs/north-pier.DAT", image);
    StderrCapture capture;
    eeprom.EepromOpen(image);
    ASSERT_TRUE(eeprom.IsOpen());
    EXPECT_FALSE(eeprom.ReadOnly());
    EXPECT_EQ(Read(1), Pattern(EEPROM_SIZE, 1)[1]);
    Save(Pattern(1008, 2));
    eeprom.EepromClose();
    EXPECT_EQ(capture.Text(), "");
    EXPECT_TRUE(notifier.notices.empty());
    EXPECT_TRUE(fs::is_symlink(image));
    const std::vector<uint8_t> saved = ReadAll(target);
    ASSERT_EQ(saved.size(), EEPROM_SIZE);
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 1008, Pattern(1008, 2).begin()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "configs"), fs::directory_iterator()), 1);

    // A link to nothing yet: the image is made at its target.
    fs::remove(target);
    eeprom.EepromOpen(image);
    EXPECT_TRUE(eeprom.IsOpen());
    EXPECT_EQ(ReadAll(target), std::vector<uint8_t>(EEPROM_SIZE, 0));
    EXPECT_TRUE(fs::is_symlink(image));
}

// A save killed between naming its new file and the rename leaves a whole
// hidden copy beside the image; the next start removes it and says so.
TEST_F(EepromFileTest, ASideFileAKilledSaveLeftIsRemovedAtTheNextOpen) {
    WriteFile(Pattern(EEPROM_SIZE, 4));
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string side = ".AT24C16.DAT." + std::to_string(gone) + "-0.new";
    WriteAllTo(dir / side, Pattern(EEPROM_SIZE, 5));
    StderrCapture capture;
    eeprom.EepromOpen(image);
    EXPECT_EQ(capture.Text(), "skerrylamp-sim: EEPROM image " + image.string() + ": removed " +
                                  side +
                                  ": left beside it by a save that was killed before its end\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(Read(0), Pattern(EEPROM_SIZE, 4)[0]) << "the image itself is the one used";
    EXPECT_TRUE(notifier.notices.empty());
}

// What stands at the image path and may not be used: the notice of the
// failed open, one line on standard error with the path and the reason, and
// nothing read from or written to it.
TEST_F(EepromFileTest, WhatMustNotBeUsedIsRefusedWithPathAndReason) {
    const fs::path secret = dir / "passwd";
    const std::vector<uint8_t> secretBytes(3000, 'S');
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"hard link", [&] { fs::create_hard_link(secret, image); },
         "it has 2 hard links, and a save would split them: the other names would keep the old "
         "bytes"},
        {"directory", [&] { fs::create_directory(image); },
         "it is a directory, not a regular file"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file"},
        {"symbolic link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
             fs::create_symlink("fifo", image);
         },
         "it is a symbolic link to " + (dir / "fifo").string() +
             ", which is a FIFO, not a regular file"},
        {"file over a mebibyte",
         [&] {
             WriteFile({1});
             fs::resize_file(image, (1 << 20) + 1);
         },
         "it has 1048577 bytes, more than the 1 MiB that are read"},
        {"missing directory", [&] { image = dir / "no-such-dir" / EEPROM_FILE_NAME; },
         "No such file or directory"},
    };
    const fs::path normalImage = image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image = normalImage;
        fs::remove_all(image);
        fs::remove(dir / "fifo");
        WriteAllTo(secret, secretBytes);
        c.make();
        notifier.notices.clear();
        StderrCapture capture;
        eeprom.EepromOpen(image);
        for (unsigned address = 0; address < EEPROM_SIZE; ++address) {
            ASSERT_EQ(Read(address), 0) << "the firmware must not see the other file";
            Write(address, 0xEE);
        }
        eeprom.EepromClose();
        const std::string err = capture.Text();
        EXPECT_FALSE(eeprom.IsOpen());
        EXPECT_EQ(notifier.Captions(), std::vector<std::string>{EEPROM_OPEN_FAILED});
        EXPECT_NE(err.find("EEPROM image " + image.string() + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(ReadAll(secret), secretBytes);
        EXPECT_TRUE(fs::is_symlink(image) || !fs::exists(image) || fs::is_directory(image) ||
                    fs::is_fifo(image) || fs::file_size(image) != EEPROM_SIZE)
            << "left as it was";
    }
}

// As an ordinary user: the stored configuration is used, the operator is
// told that saves are not kept, and each save that is not kept is told once.
TEST_F(EepromFileTest, ReadOnlyFileIsLoadedAndKeptIntact) {
    WriteFile(Pattern(EEPROM_SIZE, 3));
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::all);
    AsOrdinaryUser([&] {
        RecordingNotifier told;
        EepromFile readOnly(told);
        StderrCapture capture;
        readOnly.EepromOpen(image);
        ASSERT_TRUE(readOnly.IsOpen());
        EXPECT_TRUE(readOnly.ReadOnly());
        EXPECT_EQ(readOnly.EepromReadByte(161, 0, 5), Pattern(EEPROM_SIZE, 3)[5]);
        SaveTo(readOnly, Pattern(1008, 9));
        EXPECT_EQ(readOnly.EepromReadByte(161, 0, 5), Pattern(1008, 9)[5]);
        SaveTo(readOnly, Pattern(1008, 10));
        readOnly.EepromClose();
        const std::string err = capture.Text();
        EXPECT_EQ(told.Captions(), (std::vector<std::string>{EEPROM_READ_ONLY, EEPROM_SAVE_FAILED,
                                                             EEPROM_SAVE_FAILED}));
        EXPECT_NE(err.find(image.string() +
                           ": opened read-only, saves will not be kept: Permission denied\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(": save not kept: the image was opened read-only\n"), std::string::npos)
            << err;
    });
    EXPECT_EQ(OnDisk(), Pattern(EEPROM_SIZE, 3));
}

TEST_F(EepromFileTest, UnwritableDirectoryIsReported) {
    // Readable and searchable by all, writable by none.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    AsOrdinaryUser([&] {
        RecordingNotifier told;
        EepromFile e(told);
        StderrCapture capture;
        e.EepromOpen(image);
        EXPECT_FALSE(e.IsOpen());
        EXPECT_EQ(told.Captions(), std::vector<std::string>{EEPROM_OPEN_FAILED});
        EXPECT_NE(capture.Text().find(": not created: Permission denied"), std::string::npos);
    });
    EXPECT_FALSE(fs::exists(image));
}

TEST_F(EepromFileTest, WithoutAFileReadsGiveTheLatchAndWritesAreDropped) {
    WriteFile({0x3C});
    eeprom.EepromOpen(image);
    EXPECT_EQ(Read(0), 0x3C);
    eeprom.EepromClose();

    Write(0, 0xEE);
    EXPECT_EQ(Read(0), 0x3C);
    EXPECT_EQ(Read(2047), 0x3C);
    EXPECT_EQ(OnDisk(), std::vector<uint8_t>{0x3C});
    EXPECT_TRUE(notifier.notices.empty());
}

// A save goes to the path, whatever has happened to the file meanwhile, and
// keeps the mode of the file it replaces.
TEST_F(EepromFileTest, ASaveWritesToThePathEvenIfTheFileWasReplacedOrRemoved) {
    WriteFile(Pattern(EEPROM_SIZE, 1));
    fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    eeprom.EepromOpen(image);
    fs::remove(image);
    Save(Pattern(1008, 2));
    std::vector<uint8_t> expected = Pattern(EEPROM_SIZE, 1);
    std::copy_n(Pattern(1008, 2).begin(), 1008, expected.begin());
    EXPECT_EQ(OnDisk(), expected);
    EXPECT_EQ(fs::status(image).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    fs::rename(image, dir / "elsewhere");
    WriteFile(Pattern(100, 7)); // another program's file, put at the path
    Save(Pattern(1008, 3));
    std::copy_n(Pattern(1008, 3).begin(), 1008, expected.begin());
    EXPECT_EQ(OnDisk(), expected);
    EXPECT_TRUE(notifier.notices.empty());
}

// A file system that takes no more bytes: a small tmpfs of our own where
// mounting is allowed (ENOSPC), and always a file-size limit (EFBIG).
class FullDeviceTest : public EepromFileTest {
protected:
    struct Limit {
        rlimit saved{};
        void (*savedHandler)(int) = SIG_DFL;
        bool on = false;
        void Set(rlim_t bytes) {
            getrlimit(RLIMIT_FSIZE, &saved);
            savedHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{bytes, saved.rlim_max};
            on = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        ~Limit() {
            if (on) {
                setrlimit(RLIMIT_FSIZE, &saved);
                std::signal(SIGXFSZ, savedHandler);
            }
        }
    };

    // Mounts a 64 KiB tmpfs on dir; false where this is not allowed.
    bool MountSmallTmpfs() {
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        return mounted;
    }
    // Fills what room is left.
    void Fill() {
        std::ofstream filler(dir / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i) {
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
        }
    }
};

TEST_F(FullDeviceTest, CreationOnAFullDeviceLeavesNoImageAndSaysWhy) {
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "full tmpfs" : "file-size limit");
        Limit limit;
        if (tmpfs) {
            if (!MountSmallTmpfs()) {
                std::printf("tmpfs not mountable here: only the file-size limit is tried\n");
                continue;
            }
            Fill();
        } else {
            limit.Set(1024);
            ASSERT_TRUE(limit.on);
        }
        notifier.notices.clear();
        StderrCapture capture;
        eeprom.EepromOpen(image);
        const std::string err = capture.Text();
        EXPECT_FALSE(eeprom.IsOpen());
        EXPECT_FALSE(fs::exists(image)) << "no short image is left";
        EXPECT_EQ(notifier.Captions(), std::vector<std::string>{EEPROM_OPEN_FAILED});
        EXPECT_NE(err.find(image.string() + ": not created: " +
                           (tmpfs ? "No space left on device" : "File too large")),
                  std::string::npos)
            << err;
        if (mounted) {
            ::umount2(dir.c_str(), MNT_DETACH);
            mounted = false;
        }
    }
}

TEST_F(FullDeviceTest, ASaveThatFindsNoRoomIsToldOnceAndThePreviousImageStays) {
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "full tmpfs" : "file-size limit");
        Limit limit;
        if (tmpfs && !MountSmallTmpfs()) {
            continue;
        }
        WriteFile(Pattern(EEPROM_SIZE, 1));
        eeprom.EepromOpen(image);
        ASSERT_TRUE(eeprom.IsOpen());
        if (tmpfs) {
            Fill();
        } else {
            limit.Set(1024);
        }
        notifier.notices.clear();
        StderrCapture capture;
        Save(Pattern(1008, 2));
        EXPECT_EQ(Read(3), Pattern(1008, 2)[3]) << "the station goes on with what it saved";
        Save(Pattern(1008, 3));
        for (unsigned address = 0; address < EEPROM_SIZE; ++address) {
            Write(address, 0); // a clear, whose two ends are told as one
        }
        eeprom.EepromClose();
        const std::string err = capture.Text();
        EXPECT_EQ(notifier.Captions(), (std::vector<std::string>(3, EEPROM_SAVE_FAILED)));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
        EXPECT_NE(err.find(image.string() + ": save not kept: " +
                           (tmpfs ? "No space left on device" : "File too large") +
                           " (writing the new file)"),
                  std::string::npos)
            << err;
        EXPECT_EQ(OnDisk(), Pattern(EEPROM_SIZE, 1));
        EXPECT_TRUE(fs::exists(dir / "filler") ? Leftovers() == std::vector<std::string>{"filler"}
                                               : Leftovers().empty());
        if (mounted) {
            ::umount2(dir.c_str(), MNT_DETACH);
            mounted = false;
        }
    }
}

// The stop's side: a save under way is let finish, and then none begins.
TEST_F(EepromFileTest, FinishSavesWaitsForTheSaveUnderWayThenHoldsNewOnes) {
    eeprom.EepromOpen(image);
    const std::vector<uint8_t> config = Pattern(1008, 6);
    Write(0, config[0]);
    std::thread processor([&] {
        for (unsigned address = 1; address < 1008; ++address) {
            if (address % 100 == 0) {
                std::this_thread::sleep_for(2ms);
            }
            ASSERT_TRUE(eeprom.EepromReady());
            Write(address, config[address]);
        }
    });
    EXPECT_TRUE(eeprom.FinishSaves(std::chrono::seconds(10)));
    processor.join();
    EXPECT_TRUE(std::equal(config.begin(), config.end(), OnDisk().begin()));
    EXPECT_FALSE(eeprom.EepromReady()) << "a save that has not begun waits";
}

TEST_F(EepromFileTest, ASaveTheStopCannotWaitForIsDroppedWhole) {
    WriteFile(Pattern(EEPROM_SIZE, 1));
    eeprom.EepromOpen(image);
    for (unsigned address = 0; address < 600; ++address) {
        Write(address, 0x55);
    }
    EXPECT_FALSE(eeprom.FinishSaves(20ms));
    EXPECT_TRUE(eeprom.EepromReady()) << "the save under way may go on meanwhile";
    StderrCapture capture;
    eeprom.EepromClose();
    EXPECT_NE(capture.Text().find(": save cut short: the stop came after 600 of its 1008 bytes; "
                                  "the image keeps the configuration it had before\n"),
              std::string::npos);
    EXPECT_EQ(OnDisk(), Pattern(EEPROM_SIZE, 1));
}

} // namespace
} // namespace skerry
