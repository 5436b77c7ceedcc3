// SPDX-License-Identifier: MIT
// The few control kinds the panel needs beyond stock Qt widgets: indicators
// the station sets and the operator cannot change, the event selectors that
// behave like auto radio buttons, and the schedule list that only the
// station selects in.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include <type_traits>

namespace skerry {

// A button the station checks and unchecks. It takes no focus, lets mouse
// events through to what lies beneath, and would not toggle even if a click
// reached it.
template <class Button> class DisplayOnly : public Button {
public:
    DisplayOnly(const QString& text, QWidget* parent) : Button(text, parent) {
        this->setCheckable(true);
        this->setFocusPolicy(Qt::NoFocus);
        this->setAttribute(Qt::WA_TransparentForMouseEvents);
        if constexpr (std::is_base_of_v<QRadioButton, Button>) {
            this->setAutoExclusive(false); // the regional bits show several at once
        }
    }

protected:
    bool hitButton(const QPoint&) const override { return false; }
    void nextCheckState() override {}
};

using IndicatorCheck = DisplayOnly<QCheckBox>;
using IndicatorRadio = DisplayOnly<QRadioButton>;

// A receiver's power: pressed in while the station has it on, as the
// original's push-like radio button is, and lit as well, since a pressed
// button alone is hard to tell from a raised one at a glance.
class IndicatorLamp : public DisplayOnly<QPushButton> {
public:
    IndicatorLamp(const QString& text, QWidget* parent);

    static QColor LitColour();

protected:
    void checkStateSet() override; // setChecked() calls it, even with signals blocked
    // The caption wraps onto a second line where one is too narrow for it,
    // as the original's multi-line button does.
    void paintEvent(QPaintEvent* event) override;
};

// An event selector: a click always leaves it checked (the window writes the
// other selectors' states), and the station may uncheck all of them.
class SelectorRadio : public QRadioButton {
public:
    SelectorRadio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
        setAutoExclusive(false);
    }

protected:
    void nextCheckState() override { setChecked(true); }
};

// The schedule: the operator may scroll it, but only the station selects a line.
class ScheduleList : public QListWidget {
public:
    explicit ScheduleList(QWidget* parent) : QListWidget(parent) {
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFocusPolicy(Qt::NoFocus);
        setUniformItemSizes(true);
        // A line is 35 characters in a box sized for the original's narrow
        // font: a size smaller keeps whole lines in view.
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        setFont(small);
    }
    void ShowSelection(int row);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
};

} // namespace skerry
