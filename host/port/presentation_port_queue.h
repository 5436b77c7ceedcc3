// SPDX-License-Identifier: MIT
// Output of the Qt-based ports: the processor thread appends, and the event
// loop thread, told once per batch, takes everything and writes it out.
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <functional>
#include <mutex>

namespace skerry {

// A QObject so that the event loop can be told by name: nothing the processor
// thread builds (a functor, as a queued lambda would be) is then read on the
// other thread; what crosses is Qt's own event, and the bytes, under mutex_.
class QueuedOutput : public QObject {
    Q_OBJECT
public:
    // flush runs on this object's thread (the one it is made on) with all the
    // bytes appended since the last one.
    explicit QueuedOutput(std::function<void(const QByteArray&)> flush)
        : flush_(std::move(flush)) {}

    void Append(const uint8_t* bytes, uint16_t length) {
        std::lock_guard lock(mutex_);
        pending_.append(reinterpret_cast<const char*>(bytes), length);
        if (flushQueued_) {
            return;
        }
        flushQueued_ = true;
        QMetaObject::invokeMethod(this, "Flush", Qt::QueuedConnection);
    }

    void Discard() {
        std::lock_guard lock(mutex_);
        pending_.clear();
    }

private:
    Q_INVOKABLE void Flush() {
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
    std::mutex mutex_;
    QByteArray pending_;
    bool flushQueued_ = false;
};

} // namespace skerry
