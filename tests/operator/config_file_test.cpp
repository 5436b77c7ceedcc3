// SPDX-License-Identifier: MIT
// The configuration file against the firmware itself: the sentences skerryctl
// builds from a file, run through the station's own interpreter, must leave
// exactly the record that the file maps to (which is what an image encode
// writes and what apply compares with).
#include "operator/config_file.h"
#include "operator/met_hydro_fields.h"
#include "operator/sentences.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace skerry::op {
namespace {

// The two schedule tables fill the even minutes and 1, 3 and 59, which leaves minutes such as 5
// for the check that they are emptied. 134999 is the last slot of an hour of 60 * 2250 slots. The
// latitude is in decimal minutes and the longitude in seconds, so both notations are read.
const char FULL[] = R"(
mmsi = 992351234
name = "SKERRY DEMO"
name_extension = "NORTH PIER"
aton_type = 5
dimensions = { a = 10, b = 5, c = 2, d = 2 }

[reference]
latitude = "25 50.7792 S"
longitude = "028 14 58.909 E"
radius_m = 100
override = true

[[schedule]]
minute = "even"
message = 21
channel = "A"
slot = 1500
wake_slot = 0

[[schedule]]
minute = [1, 3, 59]
message = 8
channel = "B"
slot = 2000
wake_frame_slot = 134999
beacon_slot = 10

[[event]]
index = 0
status_bit = 1
condition = 1
input = 1
threshold1 = 2.5
threshold2 = -0.1

[[event]]
index = 7
status_bit = 8
condition = 9
input = 0x29
send = "0102030A0B"
expect = "ffee000102"

[met_hydro]
wind_speed = 12
air_temperature = -3.5
air_pressure = 1013
air_pressure_tendency = 1
precipitation_type = 2
water_level = 1.5
salinity = 35.0
)";

// Reports each problem as a failure of the calling test, then falls back to an empty ConfigFile,
// so a refused text does not stop the test at this point.
ConfigFile Parse(const char* text, Target target = Target::Line) {
    ConfigLoad load = ParseConfig(text, "test.toml", target);
    for (const auto& p : load.problems) {
        ADD_FAILURE() << p.Text();
    }
    return load.file.value_or(ConfigFile{});
}

// Plays planned sentences into the station fixture. The planned text has no line ending, so it is
// added here, and the tasks are drained after each sentence so that its effects are in the record
// before the next one arrives.
struct Fixture : test::StationFixture {
    void Send(const std::vector<PlannedSentence>& sentences) {
        for (const auto& s : sentences) {
            Receive(s.text + "\r\n");
            DrainTasks();
        }
    }
};

TEST(ConfigFile, SentencesLeaveTheStationWithTheRecordTheFileMapsTo) {
    const ConfigFile file = Parse(FULL);
    Fixture f;
    // Old contents that the file's sentences must replace, down to the three
    // bytes of each event field that an interrogation sentence does not set.
    std::memset(f.st.config.Bytes(), 0x5A, STATION_CONFIG_SIZE);
    f.Send(ConfigSentences(file));

    // An empty result means that the record agrees with the file on the fields the file sets. The
    // checks after it look at single values, so an error shared by the mapping and the comparison
    // would still show.
    const auto differences = CompareConfig(file, f.st.config);
    for (const auto& d : differences) {
        ADD_FAILURE() << d.field << ": wanted " << d.wanted << ", found " << d.found;
    }
    // 0.7792 minutes are 46.752 seconds. The unary plus hands the macro a copy instead of a
    // reference to the record's member, and it widens small integers so that a failure prints a
    // number.
    EXPECT_EQ(+f.st.config.refLatSeconds, 46.752);
    EXPECT_EQ(+f.st.config.refLonSeconds, 58.909);
    EXPECT_EQ(+f.st.config.schedule[59].epfdWakeSlot, 134999);
    // The file gives a slot within the minute and the record holds a slot within the hour: minute
    // 59 starts at 59 * 2250 = 132750, so beacon_slot 10 becomes 132760.
    EXPECT_EQ(+f.st.config.schedule[59].beaconOnSlot, 59 * 2250 + 10);
    // Minute 2 has wake_slot 0, which is 2 * 2250 = 4500 in the record, and no beacon_slot of its
    // own.
    EXPECT_EQ(+f.st.config.schedule[2].beaconOnSlot, 4500) << "beacon defaults to the wake slot";
    const ScheduleEntry empty{};
    EXPECT_EQ(std::memcmp(&f.st.config.schedule[5], &empty, sizeof empty), 0)
        << "a minute the file leaves out is emptied";
    // The five bytes to send fill places 0 to 4, so 0x0B is the last of them. Place 7 lies past
    // them and held 0x5A before the sentences ran.
    EXPECT_EQ(+f.st.config.events[7].threshold1.bytes[4], 0x0B);
    EXPECT_EQ(+f.st.config.events[7].threshold1.bytes[7], 0) << "cleared before the bytes";
    // The file has no event 3, and its old 0x5A must still be gone.
    EXPECT_EQ(+f.st.config.events[3].condition, 0);

    // The observations arrive in the met/hydro record, APT not spoiling AP or PT.
    EXPECT_EQ(f.st.metHydro.AWS, 12);
    // The record holds scaled whole numbers: -3.5 becomes -35 tenths, 1.5 becomes 15 and 35.0
    // becomes 350. The pressure is kept less 800, so 1013 becomes 213.
    EXPECT_EQ(f.st.metHydro.AT, -35);
    EXPECT_EQ(f.st.metHydro.AP, 213);
    EXPECT_EQ(f.st.metHydro.APT, 1);
    EXPECT_EQ(f.st.metHydro.PT, 2);
    EXPECT_EQ(f.st.metHydro.WLIT, 15);
    EXPECT_EQ(f.st.metHydro.SAL, 350);
}

TEST(ConfigFile, ComparisonNamesEachFieldThatDiffers) {
    const ConfigFile file = Parse(FULL);
    // Starts from the file's own mapping, so the three edits that follow are the only possible
    // differences.
    StationConfig station = file.config;
    station.mmsi = 123;
    station.schedule[4].channel = 2;
    station.refLatHemisphere = 'N';
    const auto d = CompareConfig(file, station);
    // An assertion that ends the test, because the lines after it index the result.
    ASSERT_EQ(d.size(), 3U);
    EXPECT_EQ(d[0].field, "mmsi");
    EXPECT_EQ(d[0].wanted, "992351234");
    EXPECT_EQ(d[0].found, "123");
    EXPECT_EQ(d[1].field, "reference.latitude");
    // Only the hemisphere was changed, yet the angle is reported whole, because degrees, minutes
    // and hemisphere are compared as one field.
    EXPECT_EQ(d[1].found, "25 50.7792 N");
    EXPECT_EQ(d[2].field, "schedule minute 4");
    // Fields the file does not set are not compared.
    ConfigFile onlyMmsi = Parse("mmsi = 123");
    EXPECT_TRUE(CompareConfig(onlyMmsi, station).empty());
}

// Takes a record through description, TOML text and parser into a new image, and compares the
// whole image, so a byte that the description drops or rounds shows up.
TEST(ConfigFile, DescribedRecordReadsBackToTheSameBytes) {
    // A record as a station leaves it: configured fields, run-time fields,
    // odd reserved bytes, an entry waking in another minute.
    Fixture f;
    f.Send(ConfigSentences(Parse(FULL)));
    // A reference to the fixture's live record: the edits that follow change the station's own
    // configuration.
    StationConfig& c = f.st.config;
    // Position in ten-thousandths of a minute, south negative: 25 * 60 + 50.7792 = 1550.7792
    // minutes, which gives -15507792.
    c.latitude = -15507792;
    c.longitude = 16949818;
    c.timeStamp = 39;
    c.epfdType = 1;
    c.atonStatus = 0xA5;
    c.dimensionWord = 0x014050C2;
    c.reserved0 = {1, 2, 3, 4};
    c.reserved27 = {0xFE, 0xFF};
    c.reserved1007 = 0x77;
    c.schedule[10].channel = 0; // not sent, still kept
    c.refLatSeconds = 46.7521;  // not a value a sentence can set
    EepromImage image{};
    PutConfig(image, c);
    // A byte outside the record, set after PutConfig, to show that the rest of the image is
    // carried by the text as well.
    image[2047] = 0x42;

    for (const char* format : {"toml", "json"}) {
        SCOPED_TRACE(format);
        const auto doc = DescribeConfig(c, RecordSource::Image, &image);
        const std::string text = ToToml(doc, "test");
        const ConfigLoad load = ParseConfig(text, "described.toml", Target::Image);
        for (const auto& p : load.problems) {
            ADD_FAILURE() << p.Text() << "\n" << text;
        }
        ASSERT_TRUE(load.file);
        // Starts from zeros, so each byte of the original that is not zero has to come out of the
        // text.
        EepromImage rebuilt{};
        ApplyConfig(*load.file, rebuilt);
        EXPECT_EQ(std::memcmp(rebuilt.data(), image.data(), image.size()), 0) << text;
        if (std::string(format) == "toml") {
            // Slot 134999 belongs to minute 59 (132750 + 2249) but lies outside minutes 1 and 3.
            // Those two are therefore described alike and share a table, while 59 is not in their
            // list.
            EXPECT_NE(text.find("minute = [1, 3]"), std::string::npos) << text;
            EXPECT_NE(text.find("channel = \"none\""), std::string::npos) << text;
            // With 46.7521 seconds the latitude no longer fits the text notation, so it is written
            // as a table of its parts, which keeps the exact value.
            EXPECT_NE(text.find("latitude = { degrees = 25.0"), std::string::npos) << text;
        }
    }
}

TEST(ConfigFile, TheExampleFileIsTheDemoStation) {
    ConfigLoad load =
        LoadConfig(std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.toml", Target::Line);
    ASSERT_TRUE(load.file);
    // The same sentences as examples/demo-station.nmea, less its save.
    Fixture fromToml, fromNmea;
    fromToml.Send(ConfigSentences(*load.file));
    std::ifstream in(std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.nmea");
    for (std::string line; std::getline(in, line);) {
        // A match at position 0 is a prefix test: it passes over the save sentence alone and plays
        // the other lines.
        if (line.find("$PKWO,1,44") == 0) {
            continue;
        }
        // getline removes the newline, so the sentence gets its line ending back here.
        fromNmea.Receive(line + "\r\n");
        fromNmea.DrainTasks();
    }
    EXPECT_EQ(
        std::memcmp(fromToml.st.config.Bytes(), fromNmea.st.config.Bytes(), STATION_CONFIG_SIZE),
        0);
    // Two records that both stayed untouched would be equal too; the MMSI shows that the sentences
    // took effect.
    EXPECT_EQ(+fromToml.st.config.mmsi, 992351234);
}

// Each case expects a part of the message and the place of the offending value. In "mmsi =
// 1000000000" the value starts at column 8, after seven characters. A key missing from a table has
// no value to point at, so the table's own position is given: 1:14 for the braces of dimensions,
// 1:1 for a [reference] header.
TEST(ConfigFile, RefusedValuesNameTheFieldTheValueAndTheRange) {
    const struct {
        const char* text;
        const char* message;
        uint32_t line, column;
    } cases[] = {
        {"mmsi = 99235123", "", 0, 0}, // accepted
        {"mmsi = = 3", "test.toml:1:8:", 1, 8},
        {"mmsi = 1000000000", "mmsi: 1000000000 is outside the allowed range 0..999999999", 1, 8},
        {"mmsi = \"992351234\"", "mmsi: expected a whole number, found \"992351234\"", 1, 8},
        {"name = \"Skerry\"\ndimensions = {a=1,b=1,c=1,d=1}", "lower-case letter 'k' at position 2",
         1, 8},
        {"name = \"A,B\"\ndimensions = {a=1,b=1,c=1,d=1}", "the character 0x2C at position 2", 1,
         8},
        {"name = \"MY KWO BUOY\"\ndimensions = {a=1,b=1,c=1,d=1}", "contains \"KWO\"", 1, 8},
        {"name = \"ABCDEFGHIJKLMNOPQRSTU\"\ndimensions = {a=1,b=1,c=1,d=1}",
         "has 21 characters; at most 20 fit", 1, 8},
        {"name = \"BUOY\"", "give dimensions as well", 1, 8},
        {"name_extension = \"\"", "an empty text cannot be sent", 1, 18},
        {"aton_type = 32", "aton_type: 32 is outside the allowed range 0..31", 1, 13},
        {"dimensions = { a = 1, b = 2, c = 64, d = 0 }",
         "dimensions.c: 64 is outside the allowed range 0..63", 1, 34},
        {"dimensions = { a = 1, b = 2, c = 3 }", "dimensions: d is missing", 1, 14},
        {"[reference]\nlatitude = \"25 50.77921 S\"\nlongitude = \"028 14.9818 E\"\nradius_m = 100",
         "reference.latitude: \"25 50.77921 S\": the minutes have at most four decimals", 2, 12},
        {"[reference]\nlatitude = \"91 00.0000 N\"\nlongitude = \"028 14.9818 E\"\nradius_m = 100",
         "a latitude is at most 90 degrees", 2, 12},
        {"[reference]\nlatitude = \"25 50.7792 S\"\nlongitude = \"028 14.9818 X\"\nradius_m = 100",
         "the hemisphere is E or W", 3, 13},
        {"[reference]\nlatitude = \"25 50.7792 S\"\nlongitude = \"028 14.9818 E\"",
         "reference: radius_m is missing", 1, 1},
        {"[[schedule]]\nminute = 3\nmessage = 21\nchannel = \"A\"\nslot = 2250",
         "schedule.slot: 2250 is outside the allowed range 0..2249", 5, 8},
        {"[[schedule]]\nminute = \"sometimes\"\nmessage = 21\nchannel = \"A\"\nslot = 1",
         "is not a minute", 2, 10},
        {"[[schedule]]\nminute = \"all\"\nmessage = 21\nchannel = \"A\"\nslot = 1\n"
         "[[schedule]]\nminute = 7\nmessage = 21\nchannel = \"B\"\nslot = 1",
         "minute 7 is already given on line 2", 7, 10},
        {"[[schedule]]\nminute = 1\nmessage = 5\nchannel = \"A\"\nslot = 1",
         "it sends 21 (AtoN report) and 8 (met/hydro)", 3, 11},
        {"[[schedule]]\nminute = 1\nmessage = 21\nchannel = \"C\"\nslot = 1",
         "expected \"A\", \"B\" or \"none\"", 4, 11},
        {"[[event]]\nindex = 2\ncondition = 7",
         "is not a condition the station's configuration takes", 3, 13},
        {"[[event]]\nindex = 2\ncondition = 9\nsend = \"0102\"\nexpect = \"0102030405\"",
         "ten hexadecimal digits", 4, 8},
        {"[met_hydro]\nair_temperature = -150.0",
         "met_hydro.air_temperature: -150.0 C is outside the allowed range -102.4..102.3 C", 2, 19},
        {"[met_hydro]\nair_temperature = -3.55", "has more decimals than the one the station keeps",
         2, 19},
        {"[met_hydro]\nair_pressure_tendency = 1", "give those two as well", 2, 25},
        {"nmae = \"X\"", "unknown key 'nmae'", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The Line target applies the rules of the sentences too; an empty name_extension, for
        // instance, is refused here but accepted for an image.
        const ConfigLoad load = ParseConfig(c.text, "test.toml", Target::Line);
        // An empty message marks a text that must be accepted, without problems.
        if (*c.message == '\0') {
            EXPECT_TRUE(load.file);
            EXPECT_TRUE(load.problems.empty());
            continue;
        }
        ASSERT_FALSE(load.file) << "a refused value leaves nothing to send";
        ASSERT_FALSE(load.problems.empty());
        // Only the first problem is looked at, so for a text with several the order in which the
        // parser reports them matters.
        const std::string text = load.problems.front().Text();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(load.problems.front().line, c.line) << text;
        EXPECT_EQ(load.problems.front().column, c.column) << text;
    }
}

TEST(ConfigFile, ImagesTakeWhatTheLineCannot) {
    // An empty name extension is a zero field in an image, and impossible
    // over the line; the station's own fields go into an image only.
    const char text[] = "name_extension = \"\"\n[station]\natonStatus = 3\n";
    ConfigLoad line = ParseConfig(text, "t.toml", Target::Line);
    EXPECT_FALSE(line.file);
    ConfigLoad image = ParseConfig(text, "t.toml", Target::Image);
    ASSERT_TRUE(image.file);
    StationConfig c{};
    // A non-zero byte put there beforehand, so that the zero found later must have been written by
    // ApplyConfig and is not just the initial value.
    c.nameExtension[0] = 'X';
    ApplyConfig(*image.file, c);
    EXPECT_EQ(c.nameExtension[0], 0);
    EXPECT_EQ(+c.atonStatus, 3);

    // For the line, a [station] table alone is no error: the file loads, one note tells the user
    // about the key, and no sentence comes of it.
    ConfigLoad noted = ParseConfig("[station]\natonStatus = 3\n", "t.toml", Target::Line);
    ASSERT_TRUE(noted.file);
    ASSERT_EQ(noted.notes.size(), 1U);
    EXPECT_NE(noted.notes[0].find("not sent, not compared"), std::string::npos);
    EXPECT_TRUE(ConfigSentences(*noted.file).empty());
}

TEST(ConfigFile, DimensionsAloneKeepTheName) {
    // An SSD sentence with an empty name field sets the dimensions only.
    Fixture f;
    // Nine bytes are the eight characters and the terminating zero, so that the later string
    // comparison ends where it should.
    std::memcpy(f.st.config.name.data(), "OLD NAME", 9);
    // Four different values, so that two dimensions exchanged on the way would show.
    f.Send(ConfigSentences(Parse("dimensions = { a = 1, b = 2, c = 3, d = 4 }")));
    EXPECT_STREQ(f.st.config.name.data(), "OLD NAME");
    EXPECT_EQ(+f.st.config.dimB, 2);
    EXPECT_EQ(+f.st.config.dimD, 4);
}

} // namespace
} // namespace skerry::op
