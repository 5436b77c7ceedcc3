// SPDX-License-Identifier: MIT
// Two configurations compared field by field, in the file's layout.
#include "operator/config_diff.h"
#include "operator/config_file.h"

#include <gtest/gtest.h>

namespace skerry::op {
namespace {

// A text that does not parse is recorded as a failure with its first problem, and an empty
// ConfigFile is returned so that the test still runs to its end. The target is Image, since the
// files here are also applied to images.
ConfigFile File(const std::string& text) {
    ConfigLoad load = ParseConfig(text, "t.toml", Target::Image);
    EXPECT_TRUE(load.file) << (load.problems.empty() ? "" : load.problems[0].Text());
    return load.file.value_or(ConfigFile{});
}

// Ends each line with a newline, so a comparison without differences gives the empty string.
std::string Lines(const ConfigDiff& d) {
    std::string out;
    for (const std::string& l : d.lines) {
        out += l + "\n";
    }
    return out;
}

// One schedule table covers minutes 2 and 4. The text ends in a newline, so a test can append
// further tables to it.
const std::string BASE = "mmsi = 992351234\n"
                         "dimensions = { a = 10, b = 5, c = 2, d = 2 }\n"
                         "name = \"SKERRY DEMO\"\n"
                         "[[schedule]]\n"
                         "minute = [2, 4]\n"
                         "message = 21\n"
                         "channel = \"A\"\n"
                         "slot = 1500\n";

// The files lay out their schedules differently, one table for two minutes against a table for
// each. Minute 2 has equal values in both and must not appear. The first argument's values carry
// the minus sign and the second's the plus sign.
TEST(ConfigDiff, TwoFilesDifferFieldByFieldInTheirTables) {
    const ConfigFile a = File(BASE);
    const ConfigFile b =
        File("mmsi = 992351235\n"
             "dimensions = { a = 10, b = 5, c = 2, d = 2 }\n"
             "name = \"SKERRY DEMO\"\n"
             "[[schedule]]\nminute = 2\nmessage = 21\nchannel = \"A\"\nslot = 1500\n"
             "[[schedule]]\nminute = 4\nmessage = 21\nchannel = \"A\"\nslot = 1600\n"
             "[[schedule]]\nminute = 7\nmessage = 8\nchannel = \"B\"\nslot = 300\n"
             "wake_slot = 100\n");
    const ConfigDiff d = DiffConfigs(FieldsOfFile(a), FieldsOfFile(b));
    EXPECT_EQ(Lines(d), "-mmsi = 992351234\n"
                        "+mmsi = 992351235\n"
                        "[[schedule]] minute = 4\n"
                        "-slot = 1500\n"
                        "+slot = 1600\n"
                        "[[schedule]] minute = 7\n"
                        "+message = 8\n"
                        "+channel = \"B\"\n"
                        "+slot = 300\n"
                        "+wake_slot = 100\n"
                        "+beacon_slot = 100\n");
    // A changed value counts once although it prints two lines: mmsi, the slot of minute 4 and the
    // five keys of minute 7 make 7. Headings are not counted, and beacon_slot counts although the
    // text leaves it out, because it follows wake_slot.
    EXPECT_EQ(d.differences, 7U);
    EXPECT_TRUE(d.oneSided.empty());
    const ConfigDiff same = DiffConfigs(FieldsOfFile(a), FieldsOfFile(File(BASE)));
    EXPECT_EQ(same.differences, 0U);
    EXPECT_EQ(Lines(same), "");
}

TEST(ConfigDiff, AFileAgreesWithItsImageAndItsDumpOnWhatItGives) {
    const ConfigFile file = File(BASE + "[reference]\nlatitude = \"25 50.7792 S\"\n"
                                        "longitude = \"028 14.9818 E\"\nradius_m = 100\n");
    EepromImage image{};
    image[1500] = 0xAB; // past the record: the image gives it, the file does not
    ApplyConfig(file, image);
    const ConfigDiff withImage = DiffConfigs(
        FieldsOfFile(file), FieldsOfRecord(ConfigOfImage(image), RecordSource::Image, &image));
    EXPECT_EQ(withImage.differences, 0U) << Lines(withImage);
    // Keys that one side does not have at all are gathered here and leave the difference count at
    // zero.
    ASSERT_EQ(withImage.oneSided.size(), 1U);
    EXPECT_EQ(withImage.oneSided[0], "aton_type, event, image, name_extension, reserved, station: "
                                     "only the second gives them");

    // The station's dump of a record it was sent, with one value of its own.
    StationConfig station{};
    ApplyConfig(file, station);
    station.schedule[4].slotOffset = 1499;
    station.offPositionRadius = 250;
    // The station's record comes first here, so its own values are the ones with the minus sign.
    const ConfigDiff withDump =
        DiffConfigs(FieldsOfRecord(station, RecordSource::Dump), FieldsOfFile(file));
    EXPECT_EQ(Lines(withDump), "[reference]\n"
                               "-radius_m = 250\n"
                               "+radius_m = 100\n"
                               "[[schedule]] minute = 4\n"
                               "-slot = 1499\n"
                               "+slot = 1500\n");
}

} // namespace
} // namespace skerry::op
