// SPDX-License-Identifier: MIT
// Host failures in the window: a message box with an exclamation icon and OK,
// after which the simulator runs on. Every notice is shown by the window's
// event loop, whichever thread raised it (an EEPROM write fails on the
// processor thread), so neither the station nor the start-up waits for the
// operator's OK.
#pragma once

#include "host/notify/notifier.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace skerry {

class MessageBoxNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    MessageBoxNotifier() = default;

    // The window the boxes belong to, once it exists.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void Notify(std::string_view text, std::string_view caption) override;

    // Boxes shown so far (window thread); tests and the status line read it.
    int Shown() const { return shown_; }

private:
    void Show(const QString& text, const QString& caption);

    QPointer<QWidget> owner_;
    int shown_ = 0;
};

} // namespace skerry
