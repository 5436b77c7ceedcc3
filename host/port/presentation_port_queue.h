// SPDX-License-Identifier: MIT
// Output of the Qt-based ports: the processor thread appends, and the event
// loop thread, told once per batch, takes everything and writes it out.
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <mutex>

namespace skerry {

class QueuedOutput {
public:
    // flush runs on context's thread with all the bytes appended since the
    // last one. Made on context's thread.
    QueuedOutput(QObject* context, std::function<void(const QByteArray&)> flush)
        : flush_(std::move(flush)) {
        wake_.setSingleShot(true);
        wake_.setInterval(0);
        QObject::connect(&wake_, &QTimer::timeout, context, [this] { Flush(); });
    }

    void Append(const uint8_t* bytes, uint16_t length) {
        std::lock_guard lock(mutex_);
        pending_.append(reinterpret_cast<const char*>(bytes), length);
        if (flushQueued_) {
            return;
        }
        flushQueued_ = true;
        // The event loop is told by name, so that nothing this thread builds
        // (a functor, as a queued lambda would be) is read on the other: what
        // crosses is Qt's own event, and the bytes, under mutex_.
        QMetaObject::invokeMethod(&wake_, "start", Qt::QueuedConnection);
    }

    void Discard() {
        std::lock_guard lock(mutex_);
        pending_.clear();
    }

private:
    void Flush() {
        QByteArray data;
        {
            std::lock_guard lock(mutex_);
            data.swap(pending_);
            flushQueued_ = false;
        }
        if (!data.isEmpty()) {
            flush_(data);
        }
    }

    std::function<void(const QByteArray&)> flush_;
    QTimer wake_; // on context's thread: its timeout flushes
    std::mutex mutex_;
    QByteArray pending_;
    bool flushQueued_ = false;
};

} // namespace skerry
