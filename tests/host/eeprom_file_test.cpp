#include "host/devices/eeprom_file.h"
#include "host/notify/notifier.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace skerry {
namespace {

namespace fs = std::filesystem;

class RecordingNotifier : public Notifier {
public:
    std::vector<std::pair<std::string, std::string>> notices; // text, caption
    void Notify(std::string_view text, std::string_view caption) override {
        notices.emplace_back(std::string(text), std::string(caption));
    }
};

// A private directory per test, removed afterwards.
class EepromFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skerry-eeprom-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        image = dir / EEPROM_FILE_NAME;
    }
    void TearDown() override {
        eeprom.EepromClose();
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // The file as it is on disk now, read through a stream of its own.
    std::vector<uint8_t> OnDisk() const {
        std::ifstream in(image, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void Write(unsigned address, uint8_t value) {
        eeprom.EepromWriteByte(160, static_cast<uint8_t>(address >> 8),
                               static_cast<uint16_t>(address & 0xFF), &value);
    }
    uint8_t Read(unsigned address) {
        return eeprom.EepromReadByte(161, static_cast<uint8_t>(address >> 8),
                                     static_cast<uint16_t>(address & 0xFF));
    }

    fs::path dir;
    fs::path image;
    RecordingNotifier notifier;
    EepromFile eeprom{notifier};
};

TEST_F(EepromFileTest, MissingFileIsCreatedAsTwoKibibytesOfZeros) {
    eeprom.EepromOpen(image);
    ASSERT_TRUE(eeprom.IsOpen());
    EXPECT_TRUE(notifier.notices.empty());
    EXPECT_EQ(OnDisk(), std::vector<uint8_t>(EEPROM_SIZE, 0));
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
    Write(1, 0x24);
    EXPECT_EQ(OnDisk()[1], 0x24);
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(EepromFileTest, ExistingFileOfAnyLengthIsUsedUnchanged) {
    for (const size_t length : {size_t{0}, size_t{1}, size_t{1000}, size_t{4096}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> contents(length);
        for (size_t i = 0; i < length; ++i) {
            contents[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        WriteFile(contents);
        eeprom.EepromOpen(image);
        EXPECT_TRUE(eeprom.IsOpen());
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

TEST_F(EepromFileTest, EachWriteIsOnDiskAtOnceWithoutClosing) {
    eeprom.EepromOpen(image);
    for (unsigned address = 0; address < 1008; ++address) {
        Write(address, static_cast<uint8_t>(address ^ 0x5C));
    }
    // The file is still open: nothing may be waiting in a buffer of ours.
    const std::vector<uint8_t> disk = OnDisk();
    ASSERT_EQ(disk.size(), EEPROM_SIZE);
    for (unsigned address = 0; address < 1008; ++address) {
        ASSERT_EQ(disk[address], static_cast<uint8_t>(address ^ 0x5C)) << address;
    }
    EXPECT_EQ(disk[1008], 0);
}

TEST_F(EepromFileTest, WrittenBytesSurviveTheProcessBeingKilled) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordingNotifier quiet;
        EepromFile doomed(quiet);
        doomed.EepromOpen(image);
        for (unsigned address = 0; address < 1008; ++address) {
            const uint8_t value = static_cast<uint8_t>(address + 1);
            doomed.EepromWriteByte(160, static_cast<uint8_t>(address >> 8),
                                   static_cast<uint16_t>(address & 0xFF), &value);
        }
        ::kill(::getpid(), SIGKILL); // no destructor, no close, no flush
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<uint8_t> disk = OnDisk();
    ASSERT_EQ(disk.size(), EEPROM_SIZE);
    for (unsigned address = 0; address < 1008; ++address) {
        ASSERT_EQ(disk[address], static_cast<uint8_t>(address + 1)) << address;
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
    EXPECT_EQ(fs::file_size(image), 1000u);
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(EepromFileTest, WritePastTheEndExtendsTheFile) {
    WriteFile({1, 2, 3});
    eeprom.EepromOpen(image);
    Write(10, 0x77);
    const std::vector<uint8_t> expected{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0x77};
    EXPECT_EQ(OnDisk(), expected);
    EXPECT_EQ(Read(10), 0x77);
}

TEST_F(EepromFileTest, BytesPersistAcrossOpenings) {
    eeprom.EepromOpen(image);
    Write(500, 0x99);
    eeprom.EepromClose();
    EepromFile second(notifier);
    second.EepromOpen(image);
    EXPECT_EQ(second.EepromReadByte(161, 1, 0xF4), 0x99);
}

TEST_F(EepromFileTest, DirectoryInPlaceOfTheFileIsReportedAndNothingIsTouched) {
    fs::create_directory(image);
    eeprom.EepromOpen(image);
    EXPECT_FALSE(eeprom.IsOpen());
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].first, "WinEmmulate_AT24C16");
    EXPECT_EQ(notifier.notices[0].second, "unable to open or create");
    EXPECT_TRUE(fs::is_directory(image));
}

TEST_F(EepromFileTest, UnwritableDirectoryIsReported) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    eeprom.EepromOpen(image);
    EXPECT_FALSE(eeprom.IsOpen());
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].first, "WinEmmulate_AT24C16");
    EXPECT_EQ(notifier.notices[0].second, "unable to open or create");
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

TEST_F(EepromFileTest, ReadOnlyExistingFileIsReportedAndKeptIntact) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    WriteFile({9, 8, 7});
    fs::permissions(image, fs::perms::owner_read);
    eeprom.EepromOpen(image);
    EXPECT_FALSE(eeprom.IsOpen());
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].second, "unable to open or create");
    EXPECT_EQ(OnDisk(), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(EepromFileTest, FifoInPlaceOfTheFileIsReportedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
    eeprom.EepromOpen(image);
    EXPECT_FALSE(eeprom.IsOpen());
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].second, "unable to open or create");
}

} // namespace
} // namespace skerry
