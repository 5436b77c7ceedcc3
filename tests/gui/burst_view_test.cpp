// SPDX-License-Identifier: MIT
// The last burst stays to be looked at: every burst reaches the view whatever
// the panel's viewer does, on axes of milliseconds and kHz, with zoom, pan and
// the burst writer's files.
#define QT_NO_KEYWORDS

#include "tests/gui/views_rig.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>

namespace skerry::test {
namespace {

TEST(BurstViewTest, ATestPatternShowsAndStaysWhileThePanelsViewerKeepsItsRule) {
    ViewsRig rig;
    rig.Run(20000);
    BurstView& view = rig.views.Burst();
    EXPECT_EQ(view.InfoText(), QStringLiteral("No burst yet"));
    // Pattern 8: eight 1s, eight 0s, 128 samples. "TX waveform" is unchecked,
    // so the panel's own viewer does not open; the last burst is kept anyway.
    rig.views.Commands().Action(QStringLiteral("testPattern8"))->trigger();
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            view.Poll();
            return view.Plot()->Burst() != nullptr;
        },
        PASSES_A_SECOND, 500));
    EXPECT_TRUE(view.InfoText().startsWith(QStringLiteral("Burst 1: 128 samples, 1.667 ms")))
        << view.InfoText().toStdString();
    EXPECT_EQ(view.Plot()->ViewStartMs(), 0.0);
    EXPECT_DOUBLE_EQ(view.Plot()->ViewEndMs(), SampleTimeMs(127));

    // Eight 1s hold the drive at its top, eight 0s at its bottom: full deviation.
    const CapturedBurst& b = *view.Plot()->Burst();
    EXPECT_DOUBLE_EQ(DeviationKhz(b.tx.samples[40]), 2.4);
    EXPECT_DOUBLE_EQ(DeviationKhz(b.tx.samples[100]), -2.4);

    // Zoom about a point keeps it in place; pan stops at the ends.
    BurstPlot* plot = view.Plot();
    plot->Zoom(4.0, 1.0);
    EXPECT_NEAR(plot->ViewEndMs() - plot->ViewStartMs(), SampleTimeMs(127) / 4.0, 1e-9);
    EXPECT_LT(plot->ViewStartMs(), 1.0);
    EXPECT_GT(plot->ViewEndMs(), 1.0);
    plot->Pan(100.0);
    EXPECT_DOUBLE_EQ(plot->ViewEndMs(), SampleTimeMs(127));
    plot->Zoom(1000.0, 0.5); // never closer than eight samples
    EXPECT_NEAR(plot->ViewEndMs() - plot->ViewStartMs(), SampleTimeMs(8), 1e-9);
    plot->Fit();
    EXPECT_EQ(plot->ViewStartMs(), 0.0);

    // Saved with the burst writer: the WAV's data is 48 kHz audio of the burst and its padding.
    const QString wav = rig.dir.filePath(QStringLiteral("burst.wav"));
    const QString csv = rig.dir.filePath(QStringLiteral("burst.csv"));
    ASSERT_TRUE(view.SaveWav(wav));
    ASSERT_TRUE(view.SaveCsv(csv));
    QFile w(wav);
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    EXPECT_TRUE(w.read(4) == "RIFF");
    QFile c(csv);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(QString::fromUtf8(c.readAll()).count(QLatin1Char('\n')), 129);

    // Held, a later burst does not replace it; released, it does.
    view.HoldBox()->setChecked(true);
    rig.views.Commands().Action(QStringLiteral("testPattern10"))->trigger();
    rig.Run(PASSES_A_SECOND);
    view.Poll();
    EXPECT_EQ(view.Plot()->Burst()->tx.sampleCount, 128);
    view.HoldBox()->setChecked(false);
    EXPECT_EQ(view.Plot()->Burst()->tx.sampleCount, 512);
    EXPECT_EQ(view.Plot()->Burst()->serial, 2u);
    EXPECT_EQ(rig.window.findChild<QDialog*>(QStringLiteral("waveformViewer")), nullptr);
}

} // namespace
} // namespace skerry::test
