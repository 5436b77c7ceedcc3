// SPDX-License-Identifier: MIT
#include "host/qt/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace skerry {

namespace {

// Drawn on a 64 x 64 grid, like the SVG.
QPixmap PaintLighthouse(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79)); // sea
    p.drawRoundedRect(QRectF(4, 52, 56, 8), 3, 3);

    p.setBrush(QColor(0xff, 0xd5, 0x4f)); // beam
    QPainterPath beam;
    beam.moveTo(32, 14);
    beam.lineTo(60, 6);
    beam.lineTo(60, 22);
    beam.closeSubpath();
    p.drawPath(beam);

    QPainterPath tower; // tapering white tower with red bands
    tower.moveTo(24, 52);
    tower.lineTo(27, 20);
    tower.lineTo(37, 20);
    tower.lineTo(40, 52);
    tower.closeSubpath();
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
    p.drawPath(tower);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    p.drawPolygon(QPolygonF({{25.9, 30}, {38.1, 30}, {38.6, 36}, {25.4, 36}}));
    p.drawPolygon(QPolygonF({{24.8, 42}, {39.2, 42}, {39.7, 48}, {24.3, 48}}));

    p.setBrush(QColor(0xff, 0xd5, 0x4f)); // lantern and roof
    p.drawRect(QRectF(28, 12, 8, 8));
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawPolygon(QPolygonF({{26, 12}, {32, 6}, {38, 12}}));
    return pixmap;
}

} // namespace

QIcon LighthouseIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        icon.addPixmap(PaintLighthouse(size));
    }
    return icon;
}

} // namespace skerry
