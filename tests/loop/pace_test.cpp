// SPDX-License-Identifier: MIT
// The one reading of a pace (--speed and the control channel's speed) and
// the way it is shown back.
#include "host/loop/pace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace skerry {
namespace {

TEST(PaceTest, FactorsFromAThousandthToAMillionAndTheTwoWords) {
    const struct {
        const char* text;
        std::optional<double> factor; // nullopt: refused
    } cases[] = {
        {"0.001", 0.001}, {"1e-3", 0.001}, {"0.1", 0.1},    {"1000000", 1e6}, {"0.0009", {}},
        {"1e-9", {}},     {"1e-13", {}},   {"1000001", {}}, {"1e400", {}},    {"inf", {}},
        {"nan", {}},      {"0", {}},       {"-1", {}},      {"+2", {}},       {"10x", {}},
        {"", {}},         {" 10", {}},     {"10 ", {}},     {"Max", {}},      {"real", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto pace = ParsePace(c.text);
        ASSERT_EQ(pace.has_value(), c.factor.has_value());
        if (pace) {
            EXPECT_EQ(pace->mode, Pace::Mode::Factor);
            EXPECT_DOUBLE_EQ(pace->factor, *c.factor);
        }
    }
    EXPECT_EQ(ParsePace("realtime")->mode, Pace::Mode::Realtime);
    EXPECT_EQ(ParsePace("max")->mode, Pace::Mode::Max);
}

TEST(PaceTest, WhatIsShownIsWhatIsRead) {
    const struct {
        Pace pace;
        const char* shown;
    } cases[] = {
        {Pace::Realtime(), "realtime"},  {Pace::Max(), "max"},
        {Pace::Factor(10), "10x"},       {Pace::Factor(0.25), "0.25x"},
        {Pace::Factor(0.001), "0.001x"}, {Pace::Factor(1e6), "1e+06x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribePace(c.pace), c.shown);
        // Without its x, a factor shown reads back as itself.
        std::string text = c.shown;
        if (c.pace.mode == Pace::Mode::Factor) {
            text.pop_back();
        }
        const auto back = ParsePace(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->mode, c.pace.mode);
        if (c.pace.mode == Pace::Mode::Factor) {
            EXPECT_DOUBLE_EQ(back->factor, c.pace.factor);
        }
    }
}

} // namespace
} // namespace skerry
