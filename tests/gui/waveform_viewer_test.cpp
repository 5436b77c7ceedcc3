// SPDX-License-Identifier: MIT
// The firmware's task table has a member named "slots": keep Qt's keyword macros out.
#define QT_NO_KEYWORDS

#include "host/panel/panel_ids.h"
#include "host/qt/waveform_viewer.h"
#include "tests/gui/gui_input.h"
#include "tests/gui/gui_rig.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include <memory>
#include <thread>

namespace skerry::test {
namespace {

// A short burst: the modulator swings about 128, the power ramps to 158 and back.
void LoadBurst(Station& st, uint16_t count, uint8_t swing) {
    TxSampleBuffer& tx = st.txSamples;
    tx.sampleCount = count;
    for (uint16_t i = 0; i < count; ++i) {
        tx.samples[i] = static_cast<uint8_t>(i % 2 == 0 ? 128 - swing : 128 + swing);
        const int edge = std::min<int>(i, count - 1 - i);
        tx.paLevels[i] = static_cast<uint8_t>(std::min(edge * 10, 158));
    }
}

struct ViewerTest : ::testing::Test {
    std::unique_ptr<GuiRig> rig = std::make_unique<GuiRig>();
    ViewerBridge bridge{&rig->window, rig->window.Units()};

    ViewerTest() {
        rig->peripherals.SetViewer(&bridge);
        rig->window.show();
        // Past the receiver's banner, after which every second closes the viewer.
        rig->Run(4 * PASSES_PER_SECOND);
    }

    // Keys a burst and plays it to its end.
    void PlayBurst(uint16_t count, uint8_t swing) {
        LoadBurst(rig->st, count, swing);
        TxKeyOnFrame(rig->st);
        rig->Run(count + 2u);
    }
};

TEST_F(ViewerTest, OpensAfterABurstWithTxWaveformCheckedAndClosesAtTheNextSecond) {
    PlayBurst(300, 100);
    EXPECT_EQ(bridge.Viewer(), nullptr) << "TX waveform unchecked: no viewer";

    Click(rig->Widget<QCheckBox>(ID_TX_WAVEFORM));
    PlayBurst(300, 100);
    WaveformViewer* viewer = bridge.Viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(viewer->parentWidget(), &rig->window);
    EXPECT_EQ(viewer->width(), rig->window.Units().MapX(VIEWER_WIDTH_DU));

    const ViewerTraces& t = viewer->Traces();
    EXPECT_EQ(t.upper.count, 300);
    EXPECT_DOUBLE_EQ(t.upper.max, 228);
    EXPECT_DOUBLE_EQ(t.lower.max, 158);
    EXPECT_EQ(t.upper.left, 10);
    EXPECT_EQ(t.upper.right, viewer->width() - 10);
    EXPECT_EQ(t.lower.bottom, viewer->height() - 10);
    EXPECT_EQ(t.lower.top - t.upper.bottom, 20);

    const QPointer<WaveformViewer> watch(viewer);
    const uint32_t toNextSecond = PASSES_PER_SECOND - rig->loop.counters().SecondPassCount;
    rig->Run(toNextSecond - 1);
    EXPECT_FALSE(watch.isNull()) << "still open just before the second";
    rig->Run(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(bridge.Viewer(), nullptr);
}

TEST_F(ViewerTest, ASecondBurstWhileOpenKeepsTheShownTraces) {
    rig->panel.SetChecked(ID_TX_WAVEFORM, true);
    PlayBurst(200, 100);
    WaveformViewer* viewer = bridge.Viewer();
    ASSERT_NE(viewer, nullptr);

    PlayBurst(120, 20);
    EXPECT_EQ(bridge.Viewer(), viewer);
    EXPECT_EQ(viewer->Traces().upper.count, 200);
    EXPECT_DOUBLE_EQ(viewer->Traces().upper.max, 228);
    ASSERT_NE(bridge.LatestBurst(), nullptr);
    EXPECT_EQ(bridge.LatestBurst()->count, 120);
}

TEST_F(ViewerTest, ClickAndEscapeCloseIt) {
    rig->panel.SetChecked(ID_TX_WAVEFORM, true);
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "click");
        PlayBurst(100, 50);
        WaveformViewer* viewer = bridge.Viewer();
        ASSERT_NE(viewer, nullptr);
        const QPointer<WaveformViewer> watch(viewer);
        if (escape) {
            Key(viewer, Qt::Key_Escape);
        } else {
            Click(viewer, QPoint(40, 40));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull());
    }
}

TEST_F(ViewerTest, ACloseMessageFromTheProcessorOnlyClosesAViewerOpenedBeforeIt) {
    TxSampleBuffer tx{};
    tx.sampleCount = 50;
    // The sink's calls come from another thread, as the processor loop's do.
    const auto fromProcessor = [&](auto call) { std::thread(call).join(); };

    // A close with no opening before it must not close a viewer opened after it.
    fromProcessor([&] {
        bridge.ViewerClose();
        bridge.ViewerOpen(tx);
    });
    rig->Settle();
    ASSERT_NE(bridge.Viewer(), nullptr);
    const QPointer<WaveformViewer> first(bridge.Viewer());

    // Clicked shut, then opened again: the next second's close closes the new one.
    Click(first.data(), QPoint(5, 5));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());
    fromProcessor([&] { bridge.ViewerOpen(tx); });
    rig->Settle();
    const QPointer<WaveformViewer> second(bridge.Viewer());
    ASSERT_FALSE(second.isNull());
    fromProcessor([&] { bridge.ViewerClose(); });
    rig->Settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

TEST_F(ViewerTest, AnOversizedCountIsCutToTheBuffer) {
    TxSampleBuffer tx{};
    tx.sampleCount = 65535;
    tx.samples.fill(200);
    bridge.ViewerOpen(tx);
    rig->Settle();
    ASSERT_NE(bridge.Viewer(), nullptr);
    EXPECT_EQ(bridge.Viewer()->Traces().upper.count, TX_SAMPLE_CAPACITY);
}

} // namespace
} // namespace skerry::test
