// SPDX-License-Identifier: MIT
// The simulated position receiver on the panel model: sliders and labels, the
// banner, the once-a-second GGA and RMC, the clock and the power gate.
#include "host/devices/epfd_sim.h"
#include "host/loop/epfd_feed_buffer.h"
#include "host/loop/viewer_sink.h"
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace skerry {
namespace {

class CountingViewer : public ViewerSink {
public:
    int closes = 0;
    void ViewerOpen(const TxSampleBuffer&) override {}
    void ViewerClose() override { ++closes; }
};

// Answers a later time at every call, so a test can tell which call was used.
class SteppingClock : public UtcClock {
public:
    int calls = 0;
    UtcTime Now() override {
        ++calls;
        return UtcTime{2005, 12, 20, 10, 0, static_cast<uint8_t>(calls)};
    }
};

constexpr UtcTime BEFORE_NOON{2005, 12, 20, 11, 59, 59};

class EpfdSim : public ::testing::Test {
protected:
    PanelModel panel;
    FixedUtcClock clock{BEFORE_NOON};
    SimulatedEpfd epfd{panel, clock};
    EpfdFeedBuffer feed;
    CountingViewer viewer;

    void SetUp() override { epfd.EpfdSimInit(); }

    void PassBanner() {
        for (int i = 0; i < EPFD_SIM_BANNER_SECONDS; ++i) {
            Second();
        }
    }
    // One second, and the text it handed over ("" when none).
    std::string Second() {
        feed.pending = false;
        epfd.EpfdSimSecond(feed, &viewer);
        return feed.pending ? std::string(feed.text.data()) : std::string();
    }
    std::string Gga() {
        const std::string out = Second();
        return out.substr(0, out.find("\r\n"));
    }
    void Slide(int id, int position) {
        panel.SetSliderPos(id, position);
        epfd.EpfdSimOnSlider(id);
    }
};

TEST_F(EpfdSim, InitialisationSetsSlidersLabelsAndQuality) {
    const struct {
        int id, max, pos;
    } sliders[] = {{ID_LAT_DEGREES, 180, 65},     {ID_LAT_MINUTES, 59, 50},
                   {ID_LAT_FRACTION, 9999, 7792}, {ID_LON_DEGREES, 360, 208},
                   {ID_LON_MINUTES, 59, 14},      {ID_LON_FRACTION, 9999, 9818}};
    for (const auto& s : sliders) {
        const auto state = panel.State(s.id);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->sliderMin, 0) << s.id;
        EXPECT_EQ(state->sliderMax, s.max) << s.id;
        EXPECT_EQ(state->sliderPos, s.pos) << s.id;
    }
    EXPECT_EQ(panel.Text(ID_LATITUDE_LABEL), "Latitude  : 25*50.7792'S");
    EXPECT_EQ(panel.Text(ID_LONGITUDE_LABEL), "Longitude : 028*14.9818'E");
    EXPECT_TRUE(panel.Checked(ID_EPFD_QUALITY));
    const EpfdSimState s = epfd.State();
    EXPECT_EQ(s.latDegrees, -25);
    EXPECT_EQ(s.lonDegrees, 28);
    EXPECT_TRUE(s.checksumOn);
}

TEST_F(EpfdSim, BannerOnTheFirstAndFourthSecondWhateverThePower) {
    ASSERT_FALSE(panel.Checked(ID_EPFD_POWER));
    EXPECT_EQ(Second(), "$Version BOOT 1\r\n");
    EXPECT_EQ(panel.Text(ID_EPFD_TEXT), "$Version BOOT 1\r\n");
    EXPECT_EQ(Second(), "");
    EXPECT_EQ(Second(), "");
    EXPECT_EQ(Second(), "$Version 1.3.4M00283LD01\r\n");
    EXPECT_EQ(viewer.closes, 0) << "the viewer is left alone during the banner";
}

TEST_F(EpfdSim, ExampleSecondWithQualityOnAndOff) {
    const struct {
        bool quality;
        const char* text;
    } cases[] = {
        {true, "$GPGGA,120000,2550.7792,S,02814.9818,E,1,,,,,,,,*4C\r\n"
               "$GPRMC,,A,,,,,,,201205,,,D*4A\r\n"},
        {false, "$GPGGA,120000,2550.7792,S,02814.9818,E,0,,,,,,,,*4D\r\n"
                "$GPRMC,,A,,,,,,,201205,,,A*4F\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality ? "quality on" : "quality off");
        SimulatedEpfd sim{panel, clock};
        sim.EpfdSimInit();
        panel.SetChecked(ID_EPFD_POWER, true);
        panel.SetChecked(ID_EPFD_QUALITY, c.quality);
        for (int i = 0; i <= EPFD_SIM_BANNER_SECONDS; ++i) {
            sim.EpfdSimSecond(feed, nullptr);
        }
        const std::string expected = c.text;
        ASSERT_EQ(expected.size(), 84u);
        EXPECT_EQ(std::string(feed.text.data()), expected);
        EXPECT_TRUE(feed.pending);
        EXPECT_EQ(panel.Text(ID_EPFD_TEXT), expected);
    }
}

TEST_F(EpfdSim, ClockStartsFromTheFourthCallPlusOneSecond) {
    SteppingClock stepping;
    SimulatedEpfd sim{panel, stepping};
    sim.EpfdSimInit();
    panel.SetChecked(ID_EPFD_POWER, true);
    for (int i = 0; i < EPFD_SIM_BANNER_SECONDS; ++i) {
        sim.EpfdSimSecond(feed, nullptr);
    }
    const int callsAtBanner = stepping.calls;
    sim.EpfdSimSecond(feed, nullptr);
    EXPECT_EQ(stepping.calls, callsAtBanner) << "the host clock is read only in the banner";
    const UtcTime t = sim.State().clock;
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, callsAtBanner + 1);
    EXPECT_EQ(std::string(feed.text.data()).substr(0, 13),
              "$GPGGA,10000" + std::to_string(callsAtBanner + 1));
}

TEST_F(EpfdSim, MidnightWrapKeepsTheDate) {
    FixedUtcClock late{UtcTime{2009, 3, 7, 23, 59, 58}};
    SimulatedEpfd sim{panel, late};
    sim.EpfdSimInit();
    panel.SetChecked(ID_EPFD_POWER, true);
    for (int i = 0; i < EPFD_SIM_BANNER_SECONDS; ++i) {
        sim.EpfdSimSecond(feed, nullptr);
    }
    const char* expected[] = {"235959", "000000", "000001"};
    for (const char* time : expected) {
        sim.EpfdSimSecond(feed, nullptr);
        const std::string out(feed.text.data());
        EXPECT_EQ(out.substr(7, 6), time);
        EXPECT_NE(out.find(",070309,"), std::string::npos) << out;
    }
}

TEST_F(EpfdSim, NothingIsFedWhilePowerIsOffButTheClockAndViewerCloseGoOn) {
    PassBanner();
    panel.SetText(ID_EPFD_TEXT, "old");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Second(), "");
    }
    EXPECT_EQ(panel.Text(ID_EPFD_TEXT), "old");
    EXPECT_EQ(viewer.closes, 3);
    EXPECT_EQ(epfd.State().clock.second, 2) << "11:59:59 plus three seconds";

    panel.SetChecked(ID_EPFD_POWER, true);
    EXPECT_EQ(Gga().substr(0, 13), "$GPGGA,120003");
}

TEST_F(EpfdSim, HemispheresAndTheEndsOfTheDegreeSliders) {
    panel.SetChecked(ID_EPFD_POWER, true);
    PassBanner();
    struct Case {
        int latDeg, latMin, latFrac, lonDeg, lonMin, lonFrac; // slider positions
        const char* position;                                 // the GGA's four position fields
        const char* latLabel;
        const char* lonLabel;
    };
    const Case cases[] = {
        {90, 0, 0, 180, 0, 0, "0000.0000,N,00000.0000,E", "Latitude : 00*00.0000'N",
         "Longitude : 000*00.0000'E"},
        {89, 0, 1, 179, 0, 1, "0100.0001,S,00100.0001,W", "Latitude : 01*00.0001'S",
         "Longitude : 001*00.0001'W"},
        {0, 0, 0, 0, 0, 0, "9000.0000,S,18000.0000,W", "Latitude : 90*00.0000'S",
         "Longitude : 180*00.0000'W"},
        {180, 59, 9999, 360, 59, 9999, "9059.9999,N,18059.9999,E", "Latitude : 90*59.9999'N",
         "Longitude : 180*59.9999'E"},
        {0, 59, 9999, 0, 59, 9999, "9059.9999,S,18059.9999,W", "Latitude : 90*59.9999'S",
         "Longitude : 180*59.9999'W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Slide(ID_LAT_DEGREES, c.latDeg);
        Slide(ID_LAT_MINUTES, c.latMin);
        Slide(ID_LAT_FRACTION, c.latFrac);
        Slide(ID_LON_DEGREES, c.lonDeg);
        Slide(ID_LON_MINUTES, c.lonMin);
        Slide(ID_LON_FRACTION, c.lonFrac);
        EXPECT_EQ(panel.Text(ID_LATITUDE_LABEL), c.latLabel);
        EXPECT_EQ(panel.Text(ID_LONGITUDE_LABEL), c.lonLabel);
        const std::string gga = Gga();
        EXPECT_EQ(gga.substr(14, 24), c.position) << gga;
    }
}

TEST_F(EpfdSim, AnyNotificationRebuildsTheLabelsInTheOneBlankForm) {
    panel.SetSliderPos(ID_LAT_MINUTES, 7); // moved, but not yet notified
    epfd.EpfdSimOnSlider(ID_EPFD_POWER);   // not a slider: nothing is re-read
    EXPECT_EQ(panel.Text(ID_LATITUDE_LABEL), "Latitude : 25*50.7792'S");
    epfd.EpfdSimOnSlider(ID_LAT_MINUTES);
    EXPECT_EQ(panel.Text(ID_LATITUDE_LABEL), "Latitude : 25*07.7792'S");
}

// Slider moves on one thread while the seconds run on another: every sentence
// stays well formed and carries a correct checksum.
TEST_F(EpfdSim, SliderMovesDuringSecondsKeepSentencesWellFormed) {
    panel.SetChecked(ID_EPFD_POWER, true);
    PassBanner();
    std::thread mover([this] {
        for (int i = 0; i < 2000; ++i) {
            Slide(ID_LAT_DEGREES, i % 181);
            Slide(ID_LON_FRACTION, (i * 37) % 10000);
        }
    });
    for (int i = 0; i < 500; ++i) {
        const std::string gga = Gga();
        ASSERT_EQ(gga.size(), 51u) << gga;
        unsigned sum = 0;
        for (std::size_t k = 1; k < gga.size() - 3; ++k) {
            sum ^= static_cast<unsigned char>(gga[k]);
        }
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", sum);
        ASSERT_EQ(gga.substr(gga.size() - 2), hex) << gga;
    }
    mover.join();
}

} // namespace
} // namespace skerry
