// SPDX-License-Identifier: MIT
// The transmit waveform viewer: a frameless dialog over the main window that
// draws the last burst's modulator samples above its power levels. Built once
// at opening; closes on a click, on Escape and at the next simulated second.
#pragma once

#include "host/burst/viewer_model.h"
#include "host/loop/viewer_sink.h"
#include "host/qt/dialog_units.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace skerry {

inline constexpr int VIEWER_WIDTH_DU = 567;
inline constexpr int VIEWER_HEIGHT_DU = 227;

// A burst copied out of the station on the processor thread.
struct ViewerBurst {
    std::vector<uint8_t> samples;
    std::vector<uint8_t> paLevels;
    uint16_t count = 0;
};

class WaveformViewer : public QDialog {
    Q_OBJECT
public:
    WaveformViewer(const ViewerBurst& burst, const DialogUnits& units, QWidget* owner);

    const ViewerTraces& Traces() const { return *traces_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<ViewerTraces> traces_; // 160 KB of samples: kept off the stack
};

// The ViewerSink the processor loop calls. Each call copies what it needs and
// hands over to the window's thread by a queued invocation, so the processor
// thread never waits for the window.
class ViewerBridge : public QObject, public ViewerSink {
    Q_OBJECT
public:
    ViewerBridge(QWidget* owner, const DialogUnits& units);

    void ViewerOpen(const TxSampleBuffer& tx) override;
    // From the processor thread: queued. From the window's thread (the
    // shut-down): at once.
    void ViewerClose() override;

    // Window thread.
    WaveformViewer* Viewer() const { return viewer_.data(); }
    // The burst a later opening would show: the last one handed over.
    std::shared_ptr<const ViewerBurst> LatestBurst() const { return latest_; }
    void CloseViewer();

Q_SIGNALS:
    void viewerOpened();

private:
    void OpenOnWindowThread(std::shared_ptr<const ViewerBurst> burst);

    QWidget* owner_;
    DialogUnits units_;
    QPointer<WaveformViewer> viewer_;
    std::shared_ptr<const ViewerBurst> latest_;
    // Set by an opening, cleared by the next close message: the close comes
    // every simulated second, thousands of times a wall second at full speed,
    // and is handed over only when an opening has gone before it. (A viewer
    // closed by a click meanwhile makes that hand-over a no-op.)
    std::atomic<bool> openSinceClose_{false};
};

} // namespace skerry
