// SPDX-License-Identifier: MIT
// The presentation port's traffic as lines, for the window's views. A timer
// drains the station's traffic log in batches (the processor thread only ever
// appends to it) and cuts what it finds into lines: each of the station's
// writes is its own line, and what it received is cut where the station's
// interpreter acts, at each CR.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skerry {

class HostInbox;
class TrafficHost;

enum class MonitorKind {
    Received, // a line the station took in
    Version,  // "$PKWO,2,1,..."
    Dump,     // "$PKWO,2,17,00,..."
    Status,   // "$PKWO,2,17,02,..."
    LogReply, // "$PKWO,2,18,..."
    Trace,    // "$PKWO,3,..."
    Report,   // "!AIVDO"
    Other,    // any other sentence of the station's
    Bytes,    // bytes without a sentence's start (the interrogation of a device)
    Notice,   // the monitor's own remark: bytes left out or possibly missed
};

struct MonitorLine {
    uint64_t passes = 0; // station time in processor passes
    MonitorKind kind = MonitorKind::Received;
    std::string text;        // without its line end
    bool fromWindow = false; // received: sent by this window
};

// "received", "reply", "trace", ...
QString KindName(MonitorKind kind);
bool IsReceived(MonitorKind kind);
// Station time as h:mm:ss.sss.
QString StationTimeText(uint64_t passes);
// The text with every byte outside printable ASCII as <hh>.
QString PrintableText(const std::string& text);

class TrafficFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int DRAIN_MS = 100; // ten batches a second: enough for a person
    // A received line this long without a CR is shown as it stands.
    static constexpr std::size_t LONGEST_LINE = 4096;

    TrafficFeed(TrafficHost& traffic, HostInbox& inbox, QObject* parent = nullptr);

    // Starts the timer (the window's run); tests call Drain() themselves.
    void Start();
    // Takes what the log holds, cuts it into lines and hands them on.
    void Drain();
    // Asks the processor thread to look at the receive ring now.
    void AskForReceived();

    // Called with each batch before it goes out, to mark lines (the sender
    // claims the lines it sent).
    void SetAnnotator(std::function<void(std::vector<MonitorLine>&)> annotate);

Q_SIGNALS:
    void linesArrived(const std::vector<MonitorLine>& lines);

private:
    void TakeReceived(uint64_t passes, const std::string& bytes, std::vector<MonitorLine>& out);
    void TakeSent(uint64_t passes, const std::string& bytes, std::vector<MonitorLine>& out);

    TrafficHost& traffic_;
    HostInbox& inbox_;
    QTimer timer_;
    std::string pendingReceived_; // received bytes after the last CR
    uint64_t pendingSince_ = 0;
    std::function<void(std::vector<MonitorLine>&)> annotate_;
};

} // namespace skerry
