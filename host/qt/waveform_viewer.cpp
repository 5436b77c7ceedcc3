// SPDX-License-Identifier: MIT
#include "host/qt/waveform_viewer.h"

#include "radio/waveform.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QThread>

#include <algorithm>

namespace skerry {

namespace {

const QColor TRACE_COLOUR(0, 0, 255);

void DrawTrace(QPainter& painter, PlotTrace trace) {
    const std::vector<PlotPoint> points = PlotDraw(trace);
    QPolygon line;
    line.reserve(static_cast<int>(points.size()));
    for (const PlotPoint& p : points) {
        line.append(QPoint(p.x, p.y));
    }
    painter.drawPolyline(line);
}

} // namespace

WaveformViewer::WaveformViewer(const ViewerBurst& burst, const DialogUnits& units, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      traces_(std::make_unique<ViewerTraces>()) {
    setObjectName(QStringLiteral("waveformViewer"));
    setWindowTitle(QStringLiteral("TX waveform")); // not drawn, but named to the window system
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(units.MapX(VIEWER_WIDTH_DU), units.MapY(VIEWER_HEIGHT_DU));
    // The traces come from the burst as it was at opening; later bursts do not redraw them.
    const QRect client = rect();
    ViewerBuildTraces(*traces_, burst.samples.data(), burst.paLevels.data(), burst.count,
                      client.left(), client.top(), client.left() + client.width(),
                      client.top() + client.height());
    // Escape rejects the dialog; closing it (rather than hiding) lets it go.
    connect(this, &QDialog::rejected, this, &QWidget::close);
}

void WaveformViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a caption, the frame is what sets the viewer apart from the panel.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QPen(TRACE_COLOUR, 1));
    DrawTrace(painter, traces_->upper);
    DrawTrace(painter, traces_->lower);
}

void WaveformViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        close();
        return;
    }
    QDialog::mousePressEvent(event);
}

void WaveformViewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
    setFocus(Qt::OtherFocusReason); // so that Escape reaches it
}

ViewerBridge::ViewerBridge(QWidget* owner, const DialogUnits& units)
    : QObject(owner), owner_(owner), units_(units) {}

void ViewerBridge::ViewerOpen(const TxSampleBuffer& tx) {
    auto burst = std::make_shared<ViewerBurst>();
    const std::size_t n = std::min<std::size_t>(tx.sampleCount, tx.samples.size());
    burst->samples.assign(tx.samples.begin(), tx.samples.begin() + static_cast<std::ptrdiff_t>(n));
    burst->paLevels.assign(tx.paLevels.begin(),
                           tx.paLevels.begin() + static_cast<std::ptrdiff_t>(n));
    burst->count = static_cast<uint16_t>(n);
    openSinceClose_.store(true, std::memory_order_relaxed);
    QMetaObject::invokeMethod(
        this, [this, burst = std::move(burst)]() mutable { OpenOnWindowThread(std::move(burst)); },
        Qt::QueuedConnection);
}

void ViewerBridge::ViewerClose() {
    if (QThread::currentThread() == thread()) {
        CloseViewer(); // the shut-down's own call: close now, in its order
        return;
    }
    if (!openSinceClose_.exchange(false, std::memory_order_relaxed)) {
        return;
    }
    QMetaObject::invokeMethod(this, &ViewerBridge::CloseViewer, Qt::QueuedConnection);
}

void ViewerBridge::OpenOnWindowThread(std::shared_ptr<const ViewerBurst> burst) {
    latest_ = std::move(burst);
    if (viewer_ != nullptr) {
        return; // already open: only the stored burst changes
    }
    viewer_ = new WaveformViewer(*latest_, units_, owner_);
    viewer_->show();
    Q_EMIT viewerOpened();
}

void ViewerBridge::CloseViewer() {
    if (viewer_ != nullptr) {
        viewer_->close();
    }
}

} // namespace skerry
