// SPDX-License-Identifier: MIT
#include "host/qt/panel_widgets.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace skerry {

IndicatorLamp::IndicatorLamp(const QString& text, QWidget* parent)
    : DisplayOnly<QPushButton>(text, parent) {}

QColor IndicatorLamp::LitColour() {
    return QColor(0x2e, 0xb8, 0x3c); // a panel lamp's green
}

void IndicatorLamp::checkStateSet() {
    DisplayOnly<QPushButton>::checkStateSet();
    // Only the roles set here override the window's; empty ones give the
    // inherited palette and font back.
    QPalette look;
    QFont face;
    if (isChecked()) {
        look.setColor(QPalette::Button, LitColour());
        look.setColor(QPalette::ButtonText, Qt::white);
        face.setBold(true);
    }
    setPalette(look);
    setFont(face);
}

void IndicatorLamp::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if ((option.state & (QStyle::State_On | QStyle::State_Sunken)) != 0) {
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    painter.setPen(option.palette.color(QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

void ScheduleList::ShowSelection(int row) {
    if (row < 0 || row >= count()) {
        clearSelection();
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

QItemSelectionModel::SelectionFlags ScheduleList::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    if (event != nullptr) {
        return QItemSelectionModel::NoUpdate; // mouse and keys never move the selection
    }
    return QListWidget::selectionCommand(index, event);
}

} // namespace skerry
