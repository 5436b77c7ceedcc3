// SPDX-License-Identifier: MIT
#include "host/qt/sentence_sender.h"

#include "host/loop/host_inbox.h"
#include "host/qt/traffic_feed.h"
#include "operator/nmea.h"

namespace skerry {

std::string SentenceToSend(const std::string& typed) {
    std::string text = typed;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    const auto first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first);
    if (text.empty()) {
        return {};
    }
    return op::WithChecksum(text);
}

SentenceSender::SentenceSender(HostInbox& inbox, TrafficFeed& feed, QObject* parent)
    : QObject(parent), inbox_(inbox), feed_(feed) {
    tick_.setInterval(RETRY_MS);
    connect(&tick_, &QTimer::timeout, this, &SentenceSender::Tick);
}

void SentenceSender::Send(const std::string& sentence, const QString& what) {
    if (sentence.empty()) {
        return;
    }
    queue_.push_back({sentence, what, {}, 0, 0});
    Pump();
}

void SentenceSender::SendBatch(const std::vector<std::string>& sentences, const QString& batch) {
    const int total = static_cast<int>(sentences.size());
    for (int i = 0; i < total; ++i) {
        queue_.push_back({sentences[static_cast<std::size_t>(i)], {}, batch, i + 1, total});
    }
    Pump();
}

void SentenceSender::Pump() {
    if (!current_) {
        if (queue_.empty()) {
            tick_.stop();
            return;
        }
        current_ = std::move(queue_.front());
        queue_.pop_front();
        if (current_->batchIndex == 1) {
            batchTaken_ = 0;
            batchLost_ = 0;
        }
        bytes_ = current_->text + "\r\n";
        posted_ = 0;
        since_.start();
    }
    // The inbox takes what it has room for; the rest waits for the next tick
    // (its room listener belongs to the port).
    while (posted_ < bytes_.size()) {
        const std::size_t n = inbox_.PostPpBytes(
            reinterpret_cast<const uint8_t*>(bytes_.data()) + posted_, bytes_.size() - posted_);
        if (n == 0) {
            break;
        }
        posted_ += n;
    }
    tick_.start();
}

void SentenceSender::Tick() {
    if (!current_) {
        Pump();
        return;
    }
    if (since_.elapsed() > TAKE_LIMIT_MS) {
        Finish(false, posted_ < bytes_.size()
                          ? QStringLiteral("the station's input stayed full")
                          : QStringLiteral("the station did not take it within %1 s")
                                .arg(TAKE_LIMIT_MS / 1000));
        return;
    }
    if (posted_ < bytes_.size()) {
        Pump();
        return;
    }
    // Waiting for the station: look at its receive ring now rather than at
    // the feed's next tick.
    feed_.Drain();
    if (current_) {
        feed_.AskForReceived();
    }
}

void SentenceSender::ClaimOwnLines(std::vector<MonitorLine>& lines) {
    for (MonitorLine& line : lines) {
        if (current_ && posted_ == bytes_.size() && IsReceived(line.kind) &&
            line.text == current_->text) {
            line.fromWindow = true;
            Finish(true, {});
        }
    }
}

void SentenceSender::Finish(bool wasTaken, const QString& why) {
    const Item item = std::move(*current_);
    current_.reset();
    const QString text = QString::fromStdString(item.text);
    if (wasTaken) {
        ++batchTaken_;
        Q_EMIT taken(text, item.what);
    } else {
        ++batchLost_;
        Q_EMIT notTaken(text, why);
    }
    if (!item.batch.isEmpty()) {
        Q_EMIT batchProgress(item.batch, item.batchIndex, item.batchTotal);
        if (item.batchIndex == item.batchTotal) {
            Q_EMIT batchFinished(item.batch, batchTaken_, batchLost_);
        }
    }
    // The next one goes from the event loop, never from inside the drain
    // that saw this one taken.
    QTimer::singleShot(0, this, &SentenceSender::Pump);
}

} // namespace skerry
