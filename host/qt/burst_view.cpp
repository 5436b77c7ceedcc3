// SPDX-License-Identifier: MIT
#include "host/qt/burst_view.h"

#include "host/burst/burst_writer.h"
#include "host/qt/traffic_feed.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace skerry {

namespace {

constexpr int LEFT_MARGIN = 64;
constexpr int RIGHT_MARGIN = 12;
constexpr int TOP_MARGIN = 22;
constexpr int BOTTOM_MARGIN = 34;
constexpr int GAP = 26;
constexpr double DEVIATION_RANGE_KHZ = FULL_DEVIATION_KHZ * 1.1;
constexpr double PA_RANGE = 170.0;
constexpr double MIN_SPAN_SAMPLES = 8.0;
constexpr double ZOOM_STEP = 1.25;

const QColor TRACE_COLOUR(0, 0, 255);

uint16_t ValidCount(const CapturedBurst& b) {
    return std::min<uint16_t>(b.tx.sampleCount, TX_SAMPLE_CAPACITY);
}

// A tick step of 1, 2 or 5 times a power of ten giving about `want` ticks.
double TickStep(double span, int want) {
    const double raw = span / want;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10.0 * power;
}

struct Band {
    QRect area;
    double low;
    double high;
    double Y(double v) const { return area.bottom() - (v - low) / (high - low) * area.height(); }
};

} // namespace

void LastBurstListener::BurstEnded(const TxSampleBuffer& tx, uint64_t passes) {
    auto burst = std::make_shared<CapturedBurst>();
    burst->tx = tx;
    burst->passes = passes;
    std::lock_guard lock(mutex_);
    burst->serial = ++serial_;
    latest_ = std::move(burst);
}

std::shared_ptr<const CapturedBurst> LastBurstListener::Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

double DeviationKhz(uint8_t sample) {
    return (sample - DRIVE_CENTRE) / DRIVE_FULL_SCALE * FULL_DEVIATION_KHZ;
}

double SampleTimeMs(double index) {
    return index * 1000.0 / BURST_SAMPLE_RATE_HZ;
}

BurstPlot::BurstPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("burstPlot"));
    setMinimumSize(320, 200);
    setMouseTracking(false);
    setToolTip(
        QStringLiteral("Wheel: zoom about the pointer. Drag: pan. Double-click: whole burst."));
}

void BurstPlot::SetBurst(std::shared_ptr<const CapturedBurst> burst) {
    const bool first = burst_ == nullptr;
    const double oldDuration = DurationMs();
    burst_ = std::move(burst);
    // A new burst keeps the zoom the operator chose, unless the whole of the
    // last one was in view.
    if (first || (start_ <= 0.0 && end_ >= oldDuration)) {
        Fit();
    } else {
        Clamp();
        update();
    }
}

double BurstPlot::DurationMs() const {
    if (!burst_) {
        return 1.0;
    }
    return std::max(SampleTimeMs(std::max(1, ValidCount(*burst_) - 1)), SampleTimeMs(1));
}

void BurstPlot::Fit() {
    start_ = 0.0;
    end_ = DurationMs();
    update();
}

void BurstPlot::Clamp() {
    const double duration = DurationMs();
    const double minSpan = std::min(duration, SampleTimeMs(MIN_SPAN_SAMPLES));
    double span = std::clamp(end_ - start_, minSpan, duration);
    start_ = std::clamp(start_, 0.0, duration - span);
    end_ = start_ + span;
}

void BurstPlot::Zoom(double factor, double aboutMs) {
    if (factor <= 0.0) {
        return;
    }
    const double span = (end_ - start_) / factor;
    const double at = std::clamp(aboutMs, start_, end_);
    const double left = (at - start_) / (end_ - start_);
    start_ = at - left * span;
    end_ = start_ + span;
    Clamp();
    update();
}

void BurstPlot::Pan(double byMs) {
    start_ += byMs;
    end_ += byMs;
    Clamp();
    update();
}

QRect BurstPlot::PlotArea() const {
    return rect().adjusted(LEFT_MARGIN, TOP_MARGIN, -RIGHT_MARGIN, -BOTTOM_MARGIN);
}

double BurstPlot::MsAt(int x) const {
    const QRect a = PlotArea();
    return start_ + (x - a.left()) * (end_ - start_) / std::max(1, a.width());
}

void BurstPlot::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0.0) {
        Zoom(std::pow(ZOOM_STEP, steps), MsAt(static_cast<int>(event->position().x())));
    }
    event->accept();
}

void BurstPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragX_ = static_cast<int>(event->position().x());
    }
}

void BurstPlot::mouseMoveEvent(QMouseEvent* event) {
    if (dragX_ < 0 || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const int x = static_cast<int>(event->position().x());
    Pan(MsAt(dragX_) - MsAt(x));
    dragX_ = x;
}

void BurstPlot::mouseDoubleClickEvent(QMouseEvent*) {
    Fit();
}

void BurstPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QRect all = PlotArea();
    if (all.width() < 20 || all.height() < 3 * GAP) {
        return;
    }
    const int upperHeight = (all.height() - GAP) * 2 / 3;
    const Band upper{QRect(all.left(), all.top(), all.width(), upperHeight), -DEVIATION_RANGE_KHZ,
                     DEVIATION_RANGE_KHZ};
    const Band lower{QRect(all.left(), all.top() + upperHeight + GAP, all.width(),
                           all.height() - upperHeight - GAP),
                     0.0, PA_RANGE};
    const QFontMetrics fm(font());
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = palette().color(QPalette::Midlight);
    const auto xOf = [&](double ms) {
        return all.left() + (ms - start_) / (end_ - start_) * all.width();
    };

    // Time grid and labels, shared by both plots.
    const double step = TickStep(end_ - start_, 8);
    for (double t = std::ceil(start_ / step) * step; t <= end_ + step * 1e-9; t += step) {
        const double x = xOf(t);
        p.setPen(grid);
        p.drawLine(QPointF(x, upper.area.top()), QPointF(x, upper.area.bottom()));
        p.drawLine(QPointF(x, lower.area.top()), QPointF(x, lower.area.bottom()));
        p.setPen(text);
        const QString label = QString::number(t, 'g', 6);
        p.drawText(QPointF(x - fm.horizontalAdvance(label) / 2.0, all.bottom() + fm.ascent() + 4),
                   label);
    }
    p.drawText(QRect(all.left(), all.bottom() + fm.height() + 4, all.width(), fm.height() + 2),
               Qt::AlignRight, QStringLiteral("time (ms)"));

    const auto yTicks = [&](const Band& band, std::initializer_list<double> values,
                            const char* fmt) {
        for (const double v : values) {
            const double y = band.Y(v);
            p.setPen(grid);
            p.drawLine(QPointF(band.area.left(), y), QPointF(band.area.right(), y));
            p.setPen(text);
            const QString label = v == 0.0 ? QStringLiteral("0") : QString::asprintf(fmt, v);
            p.drawText(QPointF(band.area.left() - fm.horizontalAdvance(label) - 6,
                               y + fm.ascent() / 2.0 - 1),
                       label);
        }
    };
    yTicks(upper, {-2.4, -1.2, 0.0, 1.2, 2.4}, "%+.1f");
    yTicks(lower, {0.0, 79.0, 158.0}, "%.0f");
    p.setPen(text);
    p.drawText(QPointF(upper.area.left(), upper.area.top() - 6),
               QStringLiteral("deviation (kHz, full scale \u00B12.4 kHz)"));
    p.drawText(QPointF(lower.area.left(), lower.area.top() - 6),
               QStringLiteral("power-amplifier level (158 = full power)"));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(upper.area);
    p.drawRect(lower.area);

    if (!burst_ || ValidCount(*burst_) == 0) {
        p.setPen(text);
        p.drawText(upper.area, Qt::AlignCenter, QStringLiteral("No burst yet"));
        return;
    }
    const CapturedBurst& b = *burst_;
    const int count = ValidCount(b);
    const double perMs = BURST_SAMPLE_RATE_HZ / 1000.0;
    const int first = std::max(0, static_cast<int>(std::floor(start_ * perMs)) - 1);
    const int last = std::min(count - 1, static_cast<int>(std::ceil(end_ * perMs)) + 1);
    QPainterPath drive;
    QPainterPath power;
    for (int i = first; i <= last; ++i) {
        const double x = xOf(SampleTimeMs(i));
        const QPointF d(x, upper.Y(DeviationKhz(b.tx.samples[static_cast<std::size_t>(i)])));
        const QPointF a(x, lower.Y(b.tx.paLevels[static_cast<std::size_t>(i)]));
        if (i == first) {
            drive.moveTo(d);
            power.moveTo(a);
        } else {
            drive.lineTo(d);
            power.lineTo(a);
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(TRACE_COLOUR, 1));
    p.save();
    p.setClipRect(upper.area);
    p.drawPath(drive);
    p.setClipRect(lower.area);
    p.drawPath(power);
    p.restore();
}

BurstView::BurstView(const LastBurstListener& listener, QWidget* parent)
    : QWidget(parent), listener_(listener) {
    setObjectName(QStringLiteral("burstView"));
    plot_ = new BurstPlot(this);
    info_ = new QLabel(QStringLiteral("No burst yet"), this);
    info_->setObjectName(QStringLiteral("burstInfo"));
    hold_ = new QCheckBox(QStringLiteral("Hold"), this);
    hold_->setObjectName(QStringLiteral("burstHold"));
    hold_->setToolTip(QStringLiteral("Keep this burst while later ones are sent"));

    const auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* zoomIn = button(QStringLiteral("Zoom in"), "burstZoomIn");
    QPushButton* zoomOut = button(QStringLiteral("Zoom out"), "burstZoomOut");
    QPushButton* fit = button(QStringLiteral("Whole burst"), "burstFit");
    QPushButton* wav = button(QStringLiteral("Save as WAV..."), "burstSaveWav");
    QPushButton* csv = button(QStringLiteral("Save as CSV..."), "burstSaveCsv");
    wav->setToolTip(QStringLiteral("The burst as the audio a receiver's FM discriminator gives"));
    csv->setToolTip(QStringLiteral("Each sample's drive value and power level"));
    const auto centre = [this] { return (plot_->ViewStartMs() + plot_->ViewEndMs()) / 2.0; };
    connect(zoomIn, &QPushButton::clicked, this, [this, centre] { plot_->Zoom(2.0, centre()); });
    connect(zoomOut, &QPushButton::clicked, this, [this, centre] { plot_->Zoom(0.5, centre()); });
    connect(fit, &QPushButton::clicked, plot_, &BurstPlot::Fit);
    connect(wav, &QPushButton::clicked, this, [this] { SaveWithDialog(true); });
    connect(csv, &QPushButton::clicked, this, [this] { SaveWithDialog(false); });
    connect(hold_, &QCheckBox::toggled, this, [this](bool held) {
        if (!held) {
            Poll();
        }
    });

    // The text above the buttons, and the buttons on two rows (looking, then
    // saving), so that the dock is no wider than its plot needs: the views
    // window then fits beside the panel on a 1600-pixel screen.
    auto* look = new QHBoxLayout;
    look->addWidget(hold_);
    look->addWidget(zoomIn);
    look->addWidget(zoomOut);
    look->addWidget(fit);
    look->addStretch(1);
    auto* keep = new QHBoxLayout;
    keep->addStretch(1);
    keep->addWidget(wav);
    keep->addWidget(csv);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(info_);
    layout->addLayout(look);
    layout->addLayout(keep);
    layout->addWidget(plot_, 1);

    timer_.setInterval(POLL_MS);
    connect(&timer_, &QTimer::timeout, this, &BurstView::Poll);
}

void BurstView::Start() {
    timer_.start();
}

void BurstView::Poll() {
    if (hold_->isChecked()) {
        return;
    }
    std::shared_ptr<const CapturedBurst> latest = listener_.Latest();
    if (!latest || latest->serial == shownSerial_) {
        return;
    }
    shownSerial_ = latest->serial;
    plot_->SetBurst(std::move(latest));
    info_->setText(InfoText());
}

QString BurstView::InfoText() const {
    const CapturedBurst* b = plot_->Burst();
    if (b == nullptr) {
        return QStringLiteral("No burst yet");
    }
    const int count = ValidCount(*b);
    return QStringLiteral("Burst %1: %2 samples, %3 ms, ended at %4")
        .arg(b->serial)
        .arg(count)
        .arg(SampleTimeMs(count), 0, 'f', 3)
        .arg(StationTimeText(b->passes));
}

bool BurstView::SaveWav(const QString& path) const {
    const CapturedBurst* b = plot_->Burst();
    return b != nullptr && WriteBurstWav(path.toStdString(), b->tx);
}

bool BurstView::SaveCsv(const QString& path) const {
    const CapturedBurst* b = plot_->Burst();
    return b != nullptr && WriteBurstCsv(path.toStdString(), b->tx);
}

void BurstView::SaveWithDialog(bool wav) {
    if (plot_->Burst() == nullptr) {
        QMessageBox::information(this, QStringLiteral("Last burst"),
                                 QStringLiteral("No burst has been sent yet."));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this,
        wav ? QStringLiteral("Save the burst as discriminator audio")
            : QStringLiteral("Save the burst's samples"),
        QStringLiteral("burst-%1.%2").arg(plot_->Burst()->serial).arg(wav ? "wav" : "csv"),
        wav ? QStringLiteral("WAV audio (*.wav)") : QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    if (!(wav ? SaveWav(path) : SaveCsv(path))) {
        QMessageBox::warning(this, QStringLiteral("Last burst"),
                             QStringLiteral("Unable to write %1").arg(path));
    }
}

} // namespace skerry
