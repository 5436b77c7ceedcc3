// SPDX-License-Identifier: MIT
// The last burst, for as long as the operator wants to look at it: the
// modulator drive as frequency deviation (kHz, 2.4 kHz full scale) over time
// (ms at the modulator's 76.8 kHz) with the power ramp below, zoom and pan,
// and the burst saved as discriminator audio (WAV) or its samples (CSV). The
// panel's own viewer keeps its behaviour; this one is told of every burst.
#pragma once

#include "host/station/burst_tap.h"
#include "radio/waveform.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QCheckBox;
class QLabel;

namespace skerry {

struct CapturedBurst {
    TxSampleBuffer tx{};
    uint64_t passes = 0; // when its playback ended
    uint64_t serial = 0; // counts the bursts seen
};

// Processor thread in, window thread out: one copy a burst under a lock that
// is never held for longer than that copy.
class LastBurstListener : public BurstListener {
public:
    void BurstEnded(const TxSampleBuffer& tx, uint64_t passes) override;
    std::shared_ptr<const CapturedBurst> Latest() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const CapturedBurst> latest_;
    uint64_t serial_ = 0;
};

inline constexpr double BURST_SAMPLE_RATE_HZ = 76800.0; // eight samples per 9600 bit/s bit
inline constexpr double FULL_DEVIATION_KHZ = 2.4;
inline constexpr double DRIVE_CENTRE = 128.0;
inline constexpr double DRIVE_FULL_SCALE = 115.0; // 243 - 128 and 128 - 13

// The drive value as frequency deviation, and a sample's time.
double DeviationKhz(uint8_t sample);
double SampleTimeMs(double index);

class BurstPlot : public QWidget {
    Q_OBJECT
public:
    explicit BurstPlot(QWidget* parent = nullptr);

    void SetBurst(std::shared_ptr<const CapturedBurst> burst);
    const CapturedBurst* Burst() const { return burst_.get(); }

    // The time shown, in ms; Fit shows the whole burst.
    double ViewStartMs() const { return start_; }
    double ViewEndMs() const { return end_; }
    void Fit();
    void Zoom(double factor, double aboutMs); // factor > 1 zooms in
    void Pan(double byMs);

    QSize sizeHint() const override { return {720, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double DurationMs() const;
    void Clamp();
    QRect PlotArea() const; // the time axis's extent in pixels
    double MsAt(int x) const;

    std::shared_ptr<const CapturedBurst> burst_;
    double start_ = 0.0;
    double end_ = 1.0;
    int dragX_ = -1;
};

class BurstView : public QWidget {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 250;

    BurstView(const LastBurstListener& listener, QWidget* parent = nullptr);

    void Start();
    // Takes the newest burst unless held.
    void Poll();
    BurstPlot* Plot() const { return plot_; }
    QCheckBox* HoldBox() const { return hold_; }
    QString InfoText() const;

    bool SaveWav(const QString& path) const;
    bool SaveCsv(const QString& path) const;

private:
    void SaveWithDialog(bool wav);

    const LastBurstListener& listener_;
    BurstPlot* plot_ = nullptr;
    QLabel* info_ = nullptr;
    QCheckBox* hold_ = nullptr;
    QTimer timer_;
    uint64_t shownSerial_ = 0;
};

} // namespace skerry
