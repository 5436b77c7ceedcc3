// SPDX-License-Identifier: MIT
// Operator input for widget tests: mouse clicks and key presses delivered the
// way the application delivers them, through QApplication::notify.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>

namespace skerry::test {

inline void Click(QWidget* widget, QPoint at = {-1, -1}, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint local = at.x() < 0 ? widget->rect().center() : at;
    const QPointF global = widget->mapToGlobal(QPointF(local));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

inline void Key(QWidget* widget, int key, const QString& text = {},
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

inline void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        Key(widget, c.unicode(), QString(c));
    }
}

// Shows the window and waits (at most two seconds) until it is the active one.
inline bool ShowActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QElapsedTimer timer;
    timer.start();
    while (!window->isActiveWindow() && timer.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return window->isActiveWindow();
}

} // namespace skerry::test
