// SPDX-License-Identifier: MIT
// The panel model's numeric displays: published by their one writer without
// the lock, seen by readers as texts and as changes, in order.
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace skerry {
namespace {

bool Changed(const PanelModel& panel, uint64_t since, int id, uint64_t* now) {
    for (const ControlState& c : panel.ChangedSince(since, now)) {
        if (c.id == id) {
            return true;
        }
    }
    return false;
}

TEST(PanelModelTest, APublishedNumberIsAChangeOnceAndOnlyWhenItsTextChanges) {
    PanelModel panel;
    EXPECT_EQ(panel.Text(ID_SLOT), "0000") << "the counters' captions until the first number";
    uint64_t now = panel.Serial();
    panel.SetUnsigned(ID_SLOT, 42);
    uint64_t seen = 0;
    EXPECT_TRUE(Changed(panel, now, ID_SLOT, &seen));
    EXPECT_EQ(panel.Text(ID_SLOT), "42");
    EXPECT_FALSE(Changed(panel, seen, ID_SLOT, &now)) << "seen once";
    panel.SetUnsigned(ID_SLOT, 42);
    EXPECT_FALSE(Changed(panel, now, ID_SLOT, &seen)) << "the same number again";
    panel.SetUnsigned(ID_SLOT, 43);
    panel.SetUnsigned(ID_FRAME_SLOT, 2293);
    const auto changes = panel.ChangedSince(seen, &now);
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_EQ(panel.State(ID_FRAME_SLOT)->text, "2293");
    EXPECT_EQ(panel.State(ID_SLOT)->text, "43");
}

TEST(PanelModelTest, TextAndNumbersWrittenToOneControlAreShownInTheirOrder) {
    PanelModel panel;
    panel.SetUnsigned(ID_MODE, 7);
    panel.SetText(ID_MODE, "x");
    EXPECT_EQ(panel.Text(ID_MODE), "x");
    panel.SetUnsigned(ID_MODE, 7);
    EXPECT_EQ(panel.Text(ID_MODE), "7") << "the same number as before the text";
    panel.SetUnsigned(4242, 1); // not a control: nothing happens
    panel.SetUnsigned(ID_T1_LESS - 1, 1);
    EXPECT_EQ(panel.Text(4242), "");
}

TEST(PanelModelTest, ReadersSeeTheNumbersOfAWriterThreadInOrder) {
    PanelModel panel;
    constexpr uint32_t LAST = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t v = 1; v <= LAST; ++v) {
            panel.SetUnsigned(ID_FRAME_SLOT, v);
        }
        done = true;
    });
    unsigned long last = 0;
    uint64_t serial = 0;
    while (!done) {
        panel.ChangedSince(serial, &serial);
        const std::string text = panel.Text(ID_FRAME_SLOT);
        const unsigned long shown = text == "000000" ? 0 : std::stoul(text);
        ASSERT_GE(shown, last);
        last = shown;
    }
    writer.join();
    EXPECT_EQ(panel.Text(ID_FRAME_SLOT), std::to_string(LAST));
}

} // namespace
} // namespace skerry
