// SPDX-License-Identifier: MIT
#include "host/qt/dialog_units.h"

#include <QApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace skerry {

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetricsF metrics(font);
    constexpr const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const double average = metrics.horizontalAdvance(QString::fromLatin1(ALPHABET)) / 52.0;
    DialogUnits du;
    // Never smaller than the classic 96-dpi units, so captions written for
    // the original font still fit their boxes.
    du.x = std::max(1.5, average / 4.0);
    du.y = std::max(1.625, metrics.height() / 8.0);
    return du;
}

int DialogUnits::MapX(int units) const {
    return static_cast<int>(std::lround(units * x));
}
int DialogUnits::MapY(int units) const {
    return static_cast<int>(std::lround(units * y));
}

QRect DialogUnits::Map(int left, int top, int width, int height) const {
    const int l = MapX(left);
    const int t = MapY(top);
    return {l, t, MapX(left + width) - l, MapY(top + height) - t};
}

QFont PanelFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(7.5);
    return font;
}

} // namespace skerry
