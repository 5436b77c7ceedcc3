// SPDX-License-Identifier: MIT
// What lint says, and where: the file's line, the reason, the figures.
#include "operator/config_file.h"
#include "operator/config_lint.h"

#include "kernel/station.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

namespace skerry::op {
namespace {

// Parses the text under the name s.toml, which is why the expected warnings begin with "s.toml:",
// and hands the loaded file to LintConfig. Text that does not parse gives an empty list, so the
// check on load.file is what keeps a test that expects no warnings from passing on it.
std::vector<ConfigProblem> Lint(const std::string& text) {
    const ConfigLoad load = ParseConfig(text, "s.toml", Target::Line);
    // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void. The problem list is tested for empty before its first entry is read.
    EXPECT_TRUE(load.file) << (load.problems.empty() ? "" : load.problems[0].Text());
    return load.file ? LintConfig(*load.file) : std::vector<ConfigProblem>{};
}

// Puts each problem on a line of its own, so an empty string means no problems. The tests use it
// both as the value compared and as the text shown when a check fails.
std::string Joined(const std::vector<ConfigProblem>& problems) {
    std::string out;
    for (const auto& p : problems) {
        out += p.Text() + "\n";
    }
    return out;
}

// The path is built from the source directory macro, so the test does not depend on the directory
// it runs in. A warning that turns up is printed by the comparison itself.
TEST(ConfigLint, TheExampleStationIsClean) {
    const ConfigLoad load =
        LoadConfig(std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.toml", Target::Line);
    ASSERT_TRUE(load.file);
    EXPECT_EQ(Joined(LintConfig(*load.file)), "");
}

TEST(ConfigLint, AReportSlotTooSoonAfterItsWakeSlotIsToldOnceWithTheFigures) {
    // 100 slots after the wake slot, in every minute: one table, one warning.
    const auto w = Lint("[[schedule]]\n"
                        "minute = \"all\"\n"
                        "message = 21\n"
                        "channel = \"A\"\n"
                        "slot = 1100\n"
                        "wake_slot = 1000\n");
    ASSERT_EQ(w.size(), 1U) << Joined(w);
    EXPECT_EQ(w[0].Text().rfind("s.toml:5: schedule every minute: slot 1100 is 100 slots after "
                                "the position receiver is woken (wake slot 1000); the receiver "
                                "needs 112 slots before the station runs",
                                0),
              0U)
        << w[0].Text();
    // The later parts of the message are looked for one by one, so the wording between them is
    // free. The slot named is the wake slot plus the least gap: 1000 + 114 = 1114.
    for (const char* part : {"at least 114 slots after the wake slot (slot 1114 or later)",
                             "this report is lost", "every other report is lost"}) {
        EXPECT_NE(w[0].message.find(part), std::string::npos) << part << "\n" << w[0].message;
    }
    // 112 and 113 slots: keyed, but built too late, so an old burst goes out.
    const auto late = Lint("[[schedule]]\nminute = [3, 9]\nmessage = 21\nchannel = \"B\"\n"
                           "slot = 113\nwake_slot = 0\n");
    ASSERT_EQ(late.size(), 1U) << Joined(late);
    EXPECT_NE(late[0].message.find("schedule minutes 3, 9: slot 113 is 113 slots after"),
              std::string::npos)
        << late[0].message;
    // A gap of 113 meets the 112 slots of the first warning but not the 114, so it must get this
    // other reason and not the lost report.
    EXPECT_NE(late[0].message.find("keys the last burst it built (an earlier report) in place "
                                   "of this one"),
              std::string::npos)
        << late[0].message;
    // 114 slots is the smallest gap without a warning, which fixes the limit from its other side.
    EXPECT_EQ(Joined(Lint("[[schedule]]\nminute = \"all\"\nmessage = 21\nchannel = \"A\"\n"
                          "slot = 114\nwake_slot = 0\n")),
              "");
}

// Each case is linted by itself and its warning is searched for in the joined output, so other
// warnings beside it do not fail the case.
TEST(ConfigLint, EachScheduleFaultNamesItsTableAndItsReason) {
    // Frame slots run on through the minutes at 2250 a minute. Slot 10 of minute 8 is 8 * 2250 +
    // 10 = 18010, which is 110 after 17900. Slot 1500 of minute 2 is 6000, so its two-slot burst
    // still holds 6001.
    const struct {
        const char* name;
        std::string schedule;
        std::string expected; // the warning, from its line on
    } cases[] = {
        {"woken in the minute before, too late",
         "[[schedule]]\nminute = 8\nmessage = 21\nchannel = \"A\"\nslot = 10\n"
         "wake_frame_slot = 17900\n",
         "s.toml:5: schedule minute 8: slot 10 is 110 slots after the position receiver is woken "
         "(frame slot 17900)"},
        {"no wake slot after the burst before",
         "[[schedule]]\nminute = 2\nmessage = 21\nchannel = \"A\"\nslot = 1500\n"
         "[[schedule]]\nminute = 3\nmessage = 21\nchannel = \"A\"\nslot = 1500\n"
         "wake_frame_slot = 6001\n",
         "s.toml:10: schedule minute 3: no wake slot lies between the end of the burst before it "
         "and slot 1500"},
        {"slot 1 is built in the minute before",
         "[[schedule]]\nminute = 5\nmessage = 21\nchannel = \"A\"\nslot = 1\n"
         "wake_frame_slot = 11000\n",
         "s.toml:5: schedule minute 5: slot 1: the burst is built 2 slots before its slot, here "
         "in the minute before"},
        {"bursts one slot apart on one channel",
         "[[schedule]]\nminute = 2\nmessage = 21\nchannel = \"B\"\nslot = 2249\n"
         "[[schedule]]\nminute = 3\nmessage = 21\nchannel = \"B\"\nslot = 0\n",
         "s.toml:10: schedule minute 3: slot 0 is 1 slot after the slot of the entry before it "
         "(message 21 on channel B); a burst takes 2 slots"},
        {"message 8 without observations",
         "[[schedule]]\nminute = \"odd\"\nmessage = 8\nchannel = \"A\"\nslot = 500\n",
         "s.toml:5: schedule minutes 1, 3, ..., 59: message 8 reports the met/hydro "
         "observations, and the file gives none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string all = Joined(Lint(c.schedule));
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
    // With its observations, message 8 is as good as message 21.
    EXPECT_EQ(Joined(Lint("[met_hydro]\nwind_speed = 12\n[[schedule]]\nminute = \"odd\"\n"
                          "message = 8\nchannel = \"A\"\nslot = 500\n")),
              "");
}

TEST(ConfigLint, ARadiusThatNoPositionCanCrossIsTold) {
    const auto reference = [](const char* latitude, const char* radius, bool override) {
        return Lint(std::string("\n[reference]\nlatitude = \"") + latitude +
                    "\"\nlongitude = \"028 14.9818 E\"\nradius_m = " + radius +
                    "\noverride = " + (override ? "true" : "false") + "\n");
    };
    // Farther than the far side of the earth: never off position.
    auto w = reference("25 50.7792 S", "30000000", false);
    ASSERT_EQ(w.size(), 1U) << Joined(w);
    // The expected text stops after the first two digits of the farthest distance, a figure near
    // 20000 km, so its last digits are not fixed here.
    EXPECT_NE(w[0].Text().find("s.toml:2: reference: radius_m 30000 km is beyond the farthest "
                               "position from the reference (20"),
              std::string::npos)
        << w[0].Text();
    EXPECT_NE(w[0].message.find("the off-position flag is never set"), std::string::npos);
    // No radius around a reference between the receiver's steps: always off.
    w = reference("25 50 46.753 S", "0", false);
    ASSERT_EQ(w.size(), 1U) << Joined(w);
    // 46.753 seconds is 0.77922 of a minute, between the receiver's steps 0.7792 and 0.7793. No
    // fix can fall on the reference, so every distance is above a radius of 0.
    EXPECT_NE(w[0].message.find("the off-position flag is always set"), std::string::npos)
        << w[0].message;
    // A radius of some metres, or the override (no measuring at all): nothing to say.
    EXPECT_EQ(Joined(reference("25 50.7792 S", "1", false)), "");
    // The same radius drew a warning above without the override.
    EXPECT_EQ(Joined(reference("25 50.7792 S", "30000000", true)), "");
}

// Lint's distance is the station's own: its monitor's ellipsoid and formula,
// run here on a station for the same reference and fix.
TEST(ConfigLint, TheDistanceIsTheMonitors) {
    // Each fix is given as hemisphere, degrees, whole minutes and ten-thousandths of a minute. The
    // last one is the antipode: the latitude changes its sign and the longitude is 180 degrees
    // less 28 14.9818, which is 151 45.0182.
    const struct {
        char latH;
        uint16_t latD, latM, latF;
        char lonH;
        uint16_t lonD, lonM, lonF;
    } fixes[] = {
        {'S', 25, 50, 7800, 'E', 28, 14, 9818}, // a metre or so from the reference
        {'N', 10, 0, 0, 'W', 151, 45, 0},       // beyond the equator and the date line
        {'N', 25, 50, 7792, 'W', 151, 45, 182}, // the far side of the earth
    };
    for (const auto& p : fixes) {
        test::StationFixture f;
        StationConfig& c = f.st.config;
        c.refLatHemisphere = 'S';
        c.refLatDegrees = 25;
        c.refLatMinutes = 50;
        // The station's reference is kept in seconds, while the call below takes decimal minutes.
        // They must name one point: 46.752 / 60 = 0.7792 and 58.908 / 60 = 0.9818.
        c.refLatSeconds = 46.752;
        c.refLonHemisphere = 'E';
        c.refLonDegrees = 28;
        c.refLonMinutes = 14;
        c.refLonSeconds = 58.908;
        EpfdFix& fix = f.st.epfdFix;
        // The initializer goes by position: all the numbers come first and both hemispheres after
        // them, unlike the order in the table above.
        fix = EpfdFix{p.latD, p.latM, p.latF, p.lonD, p.lonM, p.lonF, p.latH, p.lonH, 0, 0, 0, 0};
        f.st.epfdFixQuality = 1;
        TaskSlot& slot = f.st.tasks.slots[TASK_OFF_POSITION];
        slot.msgArg = 0;
        // The task is called once for each step, the last one included, with msgArg set to 0
        // beforehand so that it begins at the first.
        for (int step = 0; step <= OFF_POSITION_LAST_STEP; ++step) {
            TaskOffPosition(f.st, slot);
        }
        // Gives signed degrees, with south and west negative, as the distance function is called
        // with them.
        const auto degrees = [](char h, uint16_t d, uint16_t m, uint16_t fraction) {
            const double v = d + (m + fraction / 10000.0) / 60.0;
            return h == 'S' || h == 'W' ? -v : v;
        };
        const double reference = MonitorDistanceMetres(-(25 + 50.7792 / 60), 28 + 14.9818 / 60,
                                                       degrees(p.latH, p.latD, p.latM, p.latF),
                                                       degrees(p.lonH, p.lonD, p.lonM, p.lonF));
        // The station's distance is in kilometres, hence the factor 1000. The tolerance grows with
        // the distance, from about a millionth of a metre near the reference to some hundredths of
        // a millimetre at the far side.
        EXPECT_NEAR(f.st.offPosition.distance * 1000, reference, 1e-6 + reference * 1e-12)
            << p.latD << " " << p.lonD;
    }
}

} // namespace
} // namespace skerry::op
