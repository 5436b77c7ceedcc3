// SPDX-License-Identifier: MIT
#include "host/qt/message_box_notifier.h"

#include <QMessageBox>
#include <QMetaObject>

namespace skerry {

namespace {

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void MessageBoxNotifier::Notify(std::string_view text, std::string_view caption) {
    const QString body = FromView(text);
    const QString title = FromView(caption);
    // Shown from the event loop, never inside the caller: a box raised in the
    // middle of the start-up would hold the start-up (and the station
    // released at its end) until the operator's OK.
    QMetaObject::invokeMethod(
        this, [this, body, title] { Show(body, title); }, Qt::QueuedConnection);
}

void MessageBoxNotifier::Show(const QString& text, const QString& caption) {
    ++shown_;
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, owner_.data());
    box.exec();
}

} // namespace skerry
