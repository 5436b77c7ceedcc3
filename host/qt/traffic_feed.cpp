// SPDX-License-Identifier: MIT
#include "host/qt/traffic_feed.h"

#include "host/loop/host_inbox.h"
#include "host/loop/processor_loop.h"
#include "host/station/pp_traffic.h"
#include "operator/station_record.h"

namespace skerry {

namespace {

MonitorKind KindOfSent(const std::string& line) {
    switch (op::ClassifyLine(op::ParseSentence(line))) {
    case op::LineKind::Version:
        return MonitorKind::Version;
    case op::LineKind::Dump:
        return MonitorKind::Dump;
    case op::LineKind::Status:
        return MonitorKind::Status;
    case op::LineKind::LogReply:
        return MonitorKind::LogReply;
    case op::LineKind::Trace:
        return MonitorKind::Trace;
    case op::LineKind::Report:
        return MonitorKind::Report;
    case op::LineKind::Other:
        return MonitorKind::Other;
    case op::LineKind::Noise:
        break;
    }
    return MonitorKind::Bytes;
}

} // namespace

QString KindName(MonitorKind kind) {
    switch (kind) {
    case MonitorKind::Received:
        return QStringLiteral("received");
    case MonitorKind::Version:
        return QStringLiteral("version");
    case MonitorKind::Dump:
        return QStringLiteral("dump");
    case MonitorKind::Status:
        return QStringLiteral("status");
    case MonitorKind::LogReply:
        return QStringLiteral("log reply");
    case MonitorKind::Trace:
        return QStringLiteral("trace");
    case MonitorKind::Report:
        return QStringLiteral("report");
    case MonitorKind::Other:
        return QStringLiteral("sentence");
    case MonitorKind::Bytes:
        return QStringLiteral("bytes");
    case MonitorKind::Notice:
        return QStringLiteral("monitor");
    }
    return {};
}

bool IsReceived(MonitorKind kind) {
    return kind == MonitorKind::Received;
}

QString StationTimeText(uint64_t passes) {
    const uint64_t ms = passes / (PASSES_PER_SECOND / 1000);
    const uint64_t s = ms / 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString PrintableText(const std::string& text) {
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown.append(QLatin1Char(c));
        } else {
            shown.append(QStringLiteral("<%1>").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
        }
    }
    return shown;
}

TrafficFeed::TrafficFeed(TrafficHost& traffic, HostInbox& inbox, QObject* parent)
    : QObject(parent), traffic_(traffic), inbox_(inbox) {
    timer_.setInterval(DRAIN_MS);
    connect(&timer_, &QTimer::timeout, this, [this] {
        Drain();
        // Looked at now, drained at the next tick: the slot clock looks
        // often enough by itself except in log mode.
        AskForReceived();
    });
}

void TrafficFeed::Start() {
    timer_.start();
}

void TrafficFeed::AskForReceived() {
    TrafficHost* traffic = &traffic_;
    inbox_.PostAction([traffic](Station&) { traffic->SampleReceived(); });
}

void TrafficFeed::SetAnnotator(std::function<void(std::vector<MonitorLine>&)> annotate) {
    annotate_ = std::move(annotate);
}

void TrafficFeed::Drain() {
    PpTrafficLog* log = traffic_.Log();
    if (log == nullptr) {
        return;
    }
    std::vector<PpTrafficChunk> chunks;
    log->Drain(chunks);
    if (chunks.empty()) {
        return;
    }
    std::vector<MonitorLine> lines;
    for (const PpTrafficChunk& c : chunks) {
        switch (c.direction) {
        case PpDirection::Received:
            TakeReceived(c.passes, c.bytes, lines);
            break;
        case PpDirection::Sent:
            TakeSent(c.passes, c.bytes, lines);
            break;
        case PpDirection::Dropped:
            lines.push_back({c.passes, MonitorKind::Notice,
                             std::to_string(c.count) +
                                 " bytes of traffic left out: the window fell behind the station",
                             false});
            break;
        case PpDirection::Missed:
            lines.push_back({c.passes, MonitorKind::Notice,
                             "received bytes may be missing here: the line went round the "
                             "station's receive ring between two looks",
                             false});
            break;
        }
    }
    if (lines.empty()) {
        return;
    }
    if (annotate_) {
        annotate_(lines);
    }
    Q_EMIT linesArrived(lines);
}

void TrafficFeed::TakeReceived(uint64_t passes, const std::string& bytes,
                               std::vector<MonitorLine>& out) {
    for (const char c : bytes) {
        if (c == '\n') {
            continue; // the interpreter ignores LF
        }
        if (pendingReceived_.empty()) {
            pendingSince_ = passes;
        }
        if (c == '\r') {
            out.push_back({passes, MonitorKind::Received, std::move(pendingReceived_), false});
            pendingReceived_.clear();
            continue;
        }
        pendingReceived_ += c;
        if (pendingReceived_.size() >= LONGEST_LINE) {
            out.push_back(
                {pendingSince_, MonitorKind::Received, std::move(pendingReceived_), false});
            pendingReceived_.clear();
        }
    }
}

void TrafficFeed::TakeSent(uint64_t passes, const std::string& bytes,
                           std::vector<MonitorLine>& out) {
    // Bytes for an interrogated device are no sentence: they may hold any value.
    if (!bytes.empty() && bytes.front() != '$' && bytes.front() != '!') {
        out.push_back({passes, MonitorKind::Bytes, bytes, false});
        return;
    }
    std::size_t from = 0;
    while (from < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", from);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        if (end > from) {
            std::string line = bytes.substr(from, end - from);
            const MonitorKind kind = KindOfSent(line);
            out.push_back({passes, kind, std::move(line), false});
        }
        from = end;
        while (from < bytes.size() && (bytes[from] == '\r' || bytes[from] == '\n')) {
            ++from;
        }
    }
}

} // namespace skerry
