// SPDX-License-Identifier: MIT
#include "host/qt/position_view.h"

#include "host/devices/null_host.h"
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/qt/station_snapshot.h"
#include "kernel/station.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace skerry {

namespace {

constexpr double METRES_PER_MINUTE = 1852.0; // of latitude, for the drawing only
constexpr int TEXT_LINES = 4;

// The scratch station's display calls are the monitor's results.
class CapturingHost : public NullHost {
public:
    std::string distance;
    int flag = -1;
    void PanelShowOffPositionDistance(const char* text) override { distance = text; }
    void PanelSetOffPositionFlag(uint8_t on) override { flag = on; }
};

double SignedDegrees(char hemisphere, double degrees, double minutes, double seconds) {
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    return hemisphere == 'S' || hemisphere == 'W' ? -value : value;
}

double FixDegrees(int32_t degrees, int32_t minutes, int32_t fraction) {
    const double value = std::abs(degrees) + (minutes + fraction / 10000.0) / 60.0;
    return degrees < 0 ? -value : value;
}

QString AngleText(double signedDegrees, bool latitude) {
    const double v = std::abs(signedDegrees);
    const int whole = static_cast<int>(v);
    const double minutes = (v - whole) * 60.0;
    const QChar hemisphere = latitude ? (signedDegrees < 0 ? QLatin1Char('S') : QLatin1Char('N'))
                                      : (signedDegrees < 0 ? QLatin1Char('W') : QLatin1Char('E'));
    return QStringLiteral("%1\u00B0%2'%3")
        .arg(whole, latitude ? 2 : 3, 10, QLatin1Char('0'))
        .arg(minutes, 7, 'f', 4, QLatin1Char('0'))
        .arg(hemisphere);
}

// A round length (1, 2 or 5 times a power of ten) near the given one.
double RoundLength(double metres) {
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (const double step : {1.0, 2.0, 5.0}) {
        if (step * power * 1.5 >= metres) {
            return step * power;
        }
    }
    return 10.0 * power;
}

QString MetresText(double metres) {
    if (metres >= 1000.0) {
        return QStringLiteral("%1 km").arg(metres / 1000.0, 0, 'g', 3);
    }
    return QStringLiteral("%1 m").arg(metres, 0, 'g', 3);
}

} // namespace

OffPositionResult ComputeOffPosition(const StationConfig& config, const EpfdSimState& fix,
                                     int32_t lastSign) {
    CapturingHost host;
    auto st = std::make_unique<Station>(host); // tens of kilobytes: kept off the stack
    st->config = config;
    const uint8_t override = config.offPositionOverride;
    st->config.offPositionOverride = 0; // the distance is wanted even when the flag is forced
    EpfdFix& f = st->epfdFix;
    f.latHemisphere = fix.latDegrees < 0 ? 'S' : 'N';
    f.latDegrees = static_cast<uint16_t>(std::abs(fix.latDegrees));
    f.latMinutes = static_cast<uint16_t>(fix.latMinutes);
    f.latFraction = static_cast<uint16_t>(fix.latFraction);
    f.lonHemisphere = fix.lonDegrees < 0 ? 'W' : 'E';
    f.lonDegrees = static_cast<uint16_t>(std::abs(fix.lonDegrees));
    f.lonMinutes = static_cast<uint16_t>(fix.lonMinutes);
    f.lonFraction = static_cast<uint16_t>(fix.lonFraction);
    st->epfdFixQuality = 1;
    st->offPosition.lastSign = lastSign;
    TaskSlot& slot = st->tasks.slots[TASK_OFF_POSITION];
    slot.msgArg = 0;
    for (int step = 0; step <= OFF_POSITION_LAST_STEP; ++step) {
        TaskOffPosition(*st, slot);
    }
    OffPositionResult r;
    r.distanceText = host.distance;
    r.distanceMetres = st->offPosition.distance * 1000.0;
    r.overridden = override != 0;
    r.flag = r.overridden || host.flag == 1;
    return r;
}

PositionView::PositionView(SimulatedEpfd& epfd, PanelModel& panel, StationSnapshot& snapshot,
                           QWidget* parent)
    : QWidget(parent), epfd_(epfd), panel_(panel), snapshot_(snapshot) {
    setObjectName(QStringLiteral("positionView"));
    setMinimumSize(240, 240);
    timer_.setInterval(REFRESH_MS);
    connect(&timer_, &QTimer::timeout, this, &PositionView::Refresh);
}

void PositionView::Start() {
    timer_.start();
}

void PositionView::Refresh() {
    const EpfdSimState fix = epfd_.State();
    const std::optional<StationCopy> copy = snapshot_.Latest();
    const QString stationDistance = QString::fromStdString(panel_.Text(ID_OFF_POSITION_DISTANCE));
    const bool stationFlag = panel_.Checked(ID_OFF_POSITION_FLAG);
    const auto samePosition = [](const EpfdSimState& a, const EpfdSimState& b) {
        return a.latDegrees == b.latDegrees && a.latMinutes == b.latMinutes &&
               a.latFraction == b.latFraction && a.lonDegrees == b.lonDegrees &&
               a.lonMinutes == b.lonMinutes && a.lonFraction == b.lonFraction;
    };
    // Drawn again only when something it shows has changed.
    const bool configChanged =
        copy.has_value() != config_.has_value() ||
        (copy && std::memcmp(copy->config.Bytes(), config_->Bytes(), STATION_CONFIG_SIZE) != 0);
    if (!configChanged && samePosition(fix, fix_) && stationDistance == stationDistance_ &&
        stationFlag == stationFlag_ && result_) {
        return;
    }
    fix_ = fix;
    stationDistance_ = stationDistance;
    stationFlag_ = stationFlag;
    if (copy) {
        config_ = copy->config;
        result_ = ComputeOffPosition(copy->config, fix_, copy->offPositionSign);
    }
    update();
}

QString PositionView::SummaryText() const {
    QStringList lines;
    if (!config_ || !result_) {
        return QStringLiteral("Waiting for the station's configuration");
    }
    const StationConfig c = *config_;
    const double refLat =
        SignedDegrees(c.refLatHemisphere, c.refLatDegrees, c.refLatMinutes, c.refLatSeconds);
    const double refLon =
        SignedDegrees(c.refLonHemisphere, c.refLonDegrees, c.refLonMinutes, c.refLonSeconds);
    const double radius = c.offPositionRadius;
    lines.append(QStringLiteral("Reference  %1  %2, radius %3 m")
                     .arg(AngleText(refLat, true), AngleText(refLon, false))
                     .arg(radius, 0, 'f', 0));
    lines.append(
        QStringLiteral("Receiver   %1  %2")
            .arg(AngleText(FixDegrees(fix_.latDegrees, fix_.latMinutes, fix_.latFraction), true),
                 AngleText(FixDegrees(fix_.lonDegrees, fix_.lonMinutes, fix_.lonFraction), false)));
    lines.append(QStringLiteral("Distance   %1 m  %2")
                     .arg(QString::fromStdString(result_->distanceText),
                          result_->flag
                              ? (result_->overridden
                                     ? QStringLiteral("OFF POSITION (forced by the configuration)")
                                     : QStringLiteral("OFF POSITION"))
                              : QStringLiteral("on position")));
    lines.append(
        QStringLiteral("The station shows %1 m, flag %2")
            .arg(stationDistance_.isEmpty() ? QStringLiteral("nothing yet") : stationDistance_,
                 stationFlag_ ? QStringLiteral("on") : QStringLiteral("off")));
    return lines.join(QLatin1Char('\n'));
}

void PositionView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    const int textHeight = TEXT_LINES * fm.lineSpacing() + 8;
    const QRect plot = rect().adjusted(8, 8, -8, -8 - textHeight);

    p.setPen(palette().color(QPalette::Text));
    p.drawText(rect().adjusted(8, 0, -8, -4), Qt::AlignLeft | Qt::AlignBottom, SummaryText());
    if (!config_ || !result_ || plot.width() < 40 || plot.height() < 40) {
        return;
    }
    const StationConfig c = *config_;
    const double refLat =
        SignedDegrees(c.refLatHemisphere, c.refLatDegrees, c.refLatMinutes, c.refLatSeconds);
    const double refLon =
        SignedDegrees(c.refLonHemisphere, c.refLonDegrees, c.refLonMinutes, c.refLonSeconds);
    double dLon = FixDegrees(fix_.lonDegrees, fix_.lonMinutes, fix_.lonFraction) - refLon;
    if (dLon > 180.0) {
        dLon -= 360.0;
    } else if (dLon < -180.0) {
        dLon += 360.0;
    }
    const double north = (FixDegrees(fix_.latDegrees, fix_.latMinutes, fix_.latFraction) - refLat) *
                         60.0 * METRES_PER_MINUTE;
    const double east =
        dLon * 60.0 * METRES_PER_MINUTE * std::cos(refLat * std::numbers::pi / 180.0);
    const double radius = std::max(0.0, static_cast<double>(c.offPositionRadius));
    const double extent = std::max({radius, std::hypot(east, north), 1.0}) * 1.2;
    const double scale = std::min(plot.width(), plot.height()) / 2.0 / extent; // pixels a metre
    const QPointF centre = QRectF(plot).center();
    const QPointF fixAt(centre.x() + east * scale, centre.y() - north * scale);

    // North up, east to the right; a light cross through the reference.
    p.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
    p.drawLine(QPointF(plot.left(), centre.y()), QPointF(plot.right(), centre.y()));
    p.drawLine(QPointF(centre.x(), plot.top()), QPointF(centre.x(), plot.bottom()));
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QPointF(centre.x() + 4, plot.top() + fm.ascent()), QStringLiteral("N"));

    const bool off = result_->flag;
    const QColor circleColour = off ? QColor(0xC0, 0x1C, 0x28) : QColor(0x1B, 0x7A, 0x2E);
    p.setPen(QPen(circleColour, 2));
    QColor fill = circleColour;
    fill.setAlpha(28);
    p.setBrush(fill);
    p.drawEllipse(centre, radius * scale, radius * scale);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DashLine));
    p.drawLine(centre, fixAt);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(centre + QPointF(-6, 0), centre + QPointF(6, 0));
    p.drawLine(centre + QPointF(0, -6), centre + QPointF(0, 6));
    p.setPen(QPen(QColor(0x1F, 0x4E, 0xA8), 2));
    p.setBrush(QColor(0x1F, 0x4E, 0xA8));
    p.drawEllipse(fixAt, 4.5, 4.5);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(fixAt + QPointF(8, -6), QStringLiteral("fix"));
    p.drawText(centre + QPointF(8, 14), QStringLiteral("reference"));

    // Scale bar, bottom left of the plot.
    const double barMetres = RoundLength(extent / 2.0);
    const double barPixels = barMetres * scale;
    const QPointF barStart(plot.left() + 4, plot.bottom() - 6);
    p.setPen(QPen(palette().color(QPalette::Text), 2));
    p.drawLine(barStart, barStart + QPointF(barPixels, 0));
    p.drawLine(barStart + QPointF(0, -4), barStart + QPointF(0, 4));
    p.drawLine(barStart + QPointF(barPixels, -4), barStart + QPointF(barPixels, 4));
    p.drawText(barStart + QPointF(0, -8), MetresText(barMetres));
}

} // namespace skerry
