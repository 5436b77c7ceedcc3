// SPDX-License-Identifier: MIT
// Sentences from the window to the station, through the same receive path as
// a connected program's bytes: the host inbox, which takes what it has room
// for. The station keeps one command pending, so sentences go one at a time:
// the next is offered only once the station has taken the last (its CR has
// entered the station's receive ring, which the traffic feed shows), or once
// it has waited too long for that.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace skerry {

class HostInbox;
class TrafficFeed;
struct MonitorLine;

// What the window sends for what the operator typed: a "$" when the text has
// no start character, and the checksum when it carries none.
std::string SentenceToSend(const std::string& typed);

class SentenceSender : public QObject {
    Q_OBJECT
public:
    static constexpr int RETRY_MS = 5;
    static constexpr int TAKE_LIMIT_MS = 3000;

    SentenceSender(HostInbox& inbox, TrafficFeed& feed, QObject* parent = nullptr);

    // Queues one sentence (already in its final form); what says what it is
    // for the status line.
    void Send(const std::string& sentence, const QString& what = {});
    // Queues a whole configuration; progress and finished name the batch.
    void SendBatch(const std::vector<std::string>& sentences, const QString& batch);

    // Sentences queued or on their way.
    std::size_t Waiting() const { return queue_.size() + (current_ ? 1 : 0); }

    // The feed's annotator: claims the received line of the sentence in flight.
    void ClaimOwnLines(std::vector<MonitorLine>& lines);

Q_SIGNALS:
    void taken(const QString& sentence, const QString& what);
    void notTaken(const QString& sentence, const QString& why);
    void batchProgress(const QString& batch, int done, int total);
    void batchFinished(const QString& batch, int taken, int lost);

private:
    struct Item {
        std::string text;
        QString what;
        QString batch;
        int batchIndex = 0;
        int batchTotal = 0;
    };

    void Pump();
    void Tick();
    void Finish(bool wasTaken, const QString& why);

    HostInbox& inbox_;
    TrafficFeed& feed_;
    std::deque<Item> queue_;
    std::optional<Item> current_;
    std::string bytes_; // the current sentence with its CR LF
    std::size_t posted_ = 0;
    QElapsedTimer since_;
    QTimer tick_;
    int batchTaken_ = 0;
    int batchLost_ = 0;
};

} // namespace skerry
