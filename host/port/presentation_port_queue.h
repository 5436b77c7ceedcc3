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

class QueuedOutput {
public:
    // flush runs on context's thread with all the bytes appended since the last one.
    QueuedOutput(QObject* context, std::function<void(const QByteArray&)> flush)
        : context_(context), flush_(std::move(flush)) {}

    void Append(const uint8_t* bytes, uint16_t length) {
        std::lock_guard lock(mutex_);
        pending_.append(reinterpret_cast<const char*>(bytes), length);
        if (flushQueued_) {
            return;
        }
        flushQueued_ = true;
        QMetaObject::invokeMethod(
            context_, [this] { Flush(); }, Qt::QueuedConnection);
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

    QObject* context_;
    std::function<void(const QByteArray&)> flush_;
    std::mutex mutex_;
    QByteArray pending_;
    bool flushQueued_ = false;
};

} // namespace skerry
