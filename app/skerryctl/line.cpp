// SPDX-License-Identifier: MIT
#include "app/skerryctl/line.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QTcpSocket>

#include <charconv>
#include <thread>

namespace skerry::ctl {

namespace {

constexpr auto CONNECT_LIMIT = std::chrono::seconds(3);
constexpr int BAUD = 38400;

bool ParseNumber(std::string_view text, uint16_t& out) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return false;
    }
    out = static_cast<uint16_t>(value);
    return true;
}

} // namespace

std::optional<PortTarget> ParsePort(const std::string& spec, std::string& problem) {
    PortTarget t;
    if (spec.rfind("tcp:", 0) == 0) {
        std::string_view rest = std::string_view(spec).substr(4);
        const auto colon = rest.rfind(':');
        std::string_view portText = rest;
        if (colon != std::string_view::npos &&
            rest.substr(colon).find(']') == std::string_view::npos) {
            std::string_view host = rest.substr(0, colon);
            portText = rest.substr(colon + 1);
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
                host = host.substr(1, host.size() - 2);
            }
            if (!host.empty()) {
                t.host = std::string(host);
            }
        }
        if (!portText.empty() && !ParseNumber(portText, t.port)) {
            problem = "bad port '" + spec + "': expected tcp:[HOST:]PORT with PORT 1..65535";
            return std::nullopt;
        }
        if (t.host != "localhost" && QHostAddress(QString::fromStdString(t.host)).isNull()) {
            problem = "bad port '" + spec + "': '" + t.host + "' is not an address";
            return std::nullopt;
        }
        return t;
    }
    if (spec.empty() || spec.rfind("pty", 0) == 0 || spec == "stdio" || spec == "none") {
        problem = "bad port '" + spec +
                  "': expected tcp:[HOST:]PORT or the path of a serial device or "
                  "pseudo-terminal (the simulator's pty: prints its /dev/pts path)";
        return std::nullopt;
    }
    t.kind = PortTarget::Kind::Serial;
    t.path = spec;
    return t;
}

std::unique_ptr<Line> Line::Open(const std::string& spec, std::string& problem) {
    const auto target = ParsePort(spec, problem);
    if (!target) {
        return nullptr;
    }
    if (target->kind == PortTarget::Kind::Tcp) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QString::fromStdString(target->host), target->port);
        if (!socket->waitForConnected(
                static_cast<int>(std::chrono::milliseconds(CONNECT_LIMIT).count()))) {
            problem = "cannot connect to " + spec + ": " + socket->errorString().toStdString() +
                      " (is the station, or the simulator, listening there?)";
            return nullptr;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return std::unique_ptr<Line>(new Line(std::move(socket), spec, false));
    }
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(target->path));
    if (!port->open(QIODevice::ReadWrite)) {
        problem = "cannot open " + spec + ": " + port->errorString().toStdString();
        return nullptr;
    }
    const bool configured = port->setBaudRate(BAUD) && port->setDataBits(QSerialPort::Data8) &&
                            port->setParity(QSerialPort::NoParity) &&
                            port->setStopBits(QSerialPort::OneStop) &&
                            port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        problem = "cannot set " + spec + " to 38400 baud 8N1: " + port->errorString().toStdString();
        return nullptr;
    }
    // Control lines are not part of the station's link; a pseudo-terminal has none.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
    port->clearError();
    return std::unique_ptr<Line>(new Line(std::move(port), spec, true));
}

Line::Line(std::unique_ptr<QIODevice> device, std::string name, bool serial)
    : device_(std::move(device)), name_(std::move(name)), serial_(serial) {}

Line::~Line() {
    if (device_) {
        if (auto* socket = qobject_cast<QTcpSocket*>(device_.get())) {
            socket->flush();
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState) {
                socket->waitForDisconnected(1000);
            }
        }
        device_->close();
    }
}

bool Line::Write(std::string_view bytes) {
    if (closed_) {
        return false;
    }
    const qint64 n = device_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (n != static_cast<qint64>(bytes.size())) {
        closed_ = true;
        closeReason_ = "writing failed: " + device_->errorString().toStdString();
        return false;
    }
    while (device_->bytesToWrite() > 0) {
        if (!device_->waitForBytesWritten(3000)) {
            closed_ = true;
            closeReason_ = "writing failed: " + device_->errorString().toStdString();
            return false;
        }
    }
    return true;
}

void Line::Fill() {
    const QByteArray data = device_->readAll();
    buffer_.append(data.constData(), static_cast<std::size_t>(data.size()));
}

std::optional<std::string> Line::TakeLine() {
    const auto end = buffer_.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> Line::ReadLine(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto line = TakeLine()) {
            return line;
        }
        if (closed_) {
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        if (device_->bytesAvailable() > 0 ||
            device_->waitForReadyRead(static_cast<int>(std::min<int64_t>(left.count(), 200)))) {
            Fill();
            continue;
        }
        // A time-out leaves the device open; anything else means the line is gone.
        if (auto* socket = qobject_cast<QTcpSocket*>(device_.get())) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                Fill();
                closed_ = true;
                closeReason_ = "the connection closed";
            }
        } else if (auto* port = qobject_cast<QSerialPort*>(device_.get())) {
            const auto error = port->error();
            if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
                closed_ = true;
                closeReason_ = port->errorString().toStdString();
            }
            port->clearError();
        }
    }
}

} // namespace skerry::ctl
