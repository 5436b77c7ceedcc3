// SPDX-License-Identifier: MIT
#include "operator/config_file.h"
#include "operator/station_record.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace skerry::op {
namespace {

// Takes the record through the station's own dump and back: the station prints it on command,
// DecodeDump rebuilds it, and EncodeDump must then give the same line again.
TEST(Dump, TheStationsOwnDumpDecodesToItsRecord) {
    test::StationFixture f;
    f.DrainTasks();
    std::memcpy(f.st.config.name.data(), "NORTH PIER LIGHT", 16);
    f.st.config.mmsi = 992351234;
    f.st.config.refLatSeconds = 46.752;
    f.st.config.reserved25 = 0xEE;
    f.st.config.reserved1007 = 0x99; // never shown
    // A copy is needed because the command reloads the station's record after printing it, so the
    // live one can no longer serve for the comparison.
    const StationConfig before = f.st.config;
    // Drops what the station has written so far, so that the first line taken below is the dump.
    f.host.TakeOutput();
    f.Receive("$PKWO,1,45,0,0\r\n");
    f.DrainTasks();
    const std::string out = f.host.TakeOutput();
    const DumpDecode d = DecodeDump(out.substr(0, out.find("\r\n")));
    ASSERT_TRUE(d.config) << d.problem;
    // The dump shows the record before the reload that follows it.
    EXPECT_EQ(std::memcmp(d.config->Bytes(), before.Bytes(), DUMP_SHOWN_BYTES), 0);
    // The unary plus hands gtest a plain value and not a reference to the field inside the record.
    EXPECT_EQ(+d.config->mmsi, 992351234);
    EXPECT_EQ(+d.config->refLatSeconds, 46.752);
    EXPECT_EQ(+d.config->reserved25, 0xEE);
    EXPECT_EQ(+d.config->reserved1007, 0) << "byte 1007 is not in the dump";
    EXPECT_EQ(EncodeDump(*d.config), out.substr(0, out.find("\r\n")));
}

TEST(Dump, ShortLongAndDamagedDumpsAreNotTaken) {
    // 2014 digits are 1007 bytes, numbered 0 to 1006, so byte 1007 is the first one the dump
    // leaves out.
    const std::string zero = std::string(DUMP_HEAD) + std::string(2014, '0');
    const DumpDecode ok = DecodeDump(zero + "\r\n");
    ASSERT_TRUE(ok.config);
    EXPECT_EQ(+ok.config->mmsi, 0);

    // The problem counts record bytes after the head, not characters of the line: the wrong
    // character 100 is reported as byte 43. A lower-case "a" is refused just as "g" is.
    const struct {
        std::string line;
        const char* problem;
    } cases[] = {
        {zero.substr(0, zero.size() - 10), "cut short: 2004 of 2014"},
        {zero + "00", "too long"},
        {zero.substr(0, 100) + "g" + zero.substr(101), "not hexadecimal at byte 43"},
        {zero.substr(0, 100) + "a" + zero.substr(101), "not hexadecimal"},
        {"$PKWO,2,17,02,05,33,00,FF,80,0000000000", "not a configuration dump"},
    };
    for (const auto& c : cases) {
        const DumpDecode d = DecodeDump(c.line);
        EXPECT_FALSE(d.config);
        EXPECT_NE(d.problem.find(c.problem), std::string::npos) << d.problem;
    }
}

// The four converter readings follow the status inputs, and the line ends in a field of ten
// digits. With five of them gone the line is refused as a whole.
TEST(StatusLine, DecodesTheStationsExampleAndRefusesACutOne) {
    std::string problem;
    const auto s = DecodeStatusLine("$PKWO,2,17,02,05,33,00,FF,80,0000000000\r\n", problem);
    ASSERT_TRUE(s) << problem;
    EXPECT_EQ(s->statusInputs, 0x05);
    EXPECT_EQ(s->adc[0], 0x33);
    EXPECT_EQ(s->adc[2], 0xFF);
    EXPECT_EQ(s->adc[3], 0x80);
    EXPECT_FALSE(DecodeStatusLine("$PKWO,2,17,02,05,33,00,FF,80,00000", problem));
    EXPECT_NE(problem.find("cut short"), std::string::npos);
}

// The scratch directory is declared before the path because members are initialized in that order
// and the path is copied from it.
struct ImageFiles : ::testing::Test {
    test::ScratchDir scratch{"skerry-operator"};
    std::filesystem::path dir = scratch.path;
};

TEST_F(ImageFiles, EncodingOverAnImageKeepsTheBytesTheFileDoesNotDescribe) {
    EepromImage original{};
    for (std::size_t i = 0; i < original.size(); ++i) {
        // Neighbouring bytes differ and the pattern repeats only after 256, so a shifted or
        // cleared byte shows. Byte 29, for instance, starts as 206 and must end as 5.
        original[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const auto path = dir / "AT24C16.DAT";
    std::string problem;
    ASSERT_TRUE(WriteImage(path, original, problem)) << problem;

    const ConfigLoad load =
        ParseConfig("mmsi = 992351234\naton_type = 5\n", "t.toml", Target::Image);
    ASSERT_TRUE(load.file);
    EepromImage image{};
    // The image is read back from the disk, so the comparison below covers WriteImage and
    // ReadImage as well as ApplyConfig.
    ASSERT_TRUE(ReadImage(path, image, problem)) << problem;
    ApplyConfig(*load.file, image);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The MMSI takes bytes 8 to 11 and the AtoN type byte 29. These are the only two keys in
        // the text, so every other byte must be as it was.
        const bool mmsi = i >= 8 && i < 12;
        if (!mmsi && i != 29) {
            ASSERT_EQ(image[i], original[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(+ConfigOfImage(image).mmsi, 992351234);
    EXPECT_EQ(image[29], 5);
}

// The text written is 13 characters long, and the braces around the stream close it, so all of
// them are on disk before the read.
TEST_F(ImageFiles, AnImageOfTheWrongSizeIsRefusedAndLeftAlone) {
    const auto path = dir / "short.DAT";
    { std::ofstream(path, std::ios::binary) << "not an eeprom"; }
    EepromImage image{};
    std::string problem;
    EXPECT_FALSE(ReadImage(path, image, problem));
    EXPECT_NE(problem.find("an AT24C16 image has 2048 bytes, this file has 13"), std::string::npos)
        << problem;
    EXPECT_FALSE(ReadImage(dir / "missing.DAT", image, problem));
    EXPECT_NE(problem.find("cannot open"), std::string::npos);
    EXPECT_FALSE(WriteImage(dir / "no-such-dir" / "x.DAT", image, problem));
    // The size is taken last, after the refused read, to show that the file was neither padded nor
    // cut.
    EXPECT_EQ(std::filesystem::file_size(path), 13U);
}

} // namespace
} // namespace skerry::op
