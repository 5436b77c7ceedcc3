// SPDX-License-Identifier: MIT
// Places the panel's controls from their positions in dialog units. A dialog
// unit is a quarter of the font's average character width across and an eighth
// of its height down, so the layout grows with the font as the original did.
#pragma once

#include <QFont>
#include <QRect>

namespace skerry {

struct DialogUnits {
    double x = 1.5; // pixels per horizontal dialog unit
    double y = 1.625;

    static DialogUnits ForFont(const QFont& font);
    QRect Map(int left, int top, int width, int height) const;
    int MapX(int units) const;
    int MapY(int units) const;
};

// The font the panel and the viewer are laid out with: the application's
// face at a compact size, close to the original's small dialog font.
QFont PanelFont();

} // namespace skerry
