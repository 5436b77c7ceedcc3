#include "host/control/control_channel.h"

#include "host/devices/epfd_sim.h"
#include "host/panel/panel_command.h"
#include "host/panel/panel_model.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <utility>

#include <charconv>
#include <cstdio>

#include <unistd.h>

namespace skerry {

namespace {

// A line longer than this is no command: it is dropped with an error.
constexpr std::size_t MAX_LINE = 4096;

} // namespace

ControlChannel::ControlChannel(ControlTarget target, const ControlSpec& spec)
    : spec_(spec), target_(std::move(target)) {}

ControlChannel::~ControlChannel() {
    Close();
}

std::string ControlChannel::Name() const {
    switch (spec_.kind) {
    case ControlSpec::Kind::None:
        return "none";
    case ControlSpec::Kind::Stdio:
        return "stdio";
    case ControlSpec::Kind::Tcp:
        break;
    }
    const uint16_t port = server_ ? server_->serverPort() : spec_.port;
    return "tcp:" + spec_.host + ":" + std::to_string(port);
}

bool ControlChannel::Open() {
    if (spec_.kind == ControlSpec::Kind::Stdio) {
        stdoutWriter_.Start(STDOUT_FILENO);
        return stdinReader_.Start(STDIN_FILENO,
                                  [this](const uint8_t* d, std::size_t n) { OnStdinBytes(d, n); });
    }
    if (spec_.kind != ControlSpec::Kind::Tcp) {
        return true;
    }
    context_ = std::make_unique<QObject>();
    server_ = std::make_unique<QTcpServer>();
    const QHostAddress address = spec_.host == "localhost"
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(QString::fromStdString(spec_.host));
    if (!server_->listen(address, spec_.port)) {
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QTcpServer::newConnection, context_.get(),
                     [this] { AcceptTcp(); });
    std::fprintf(stderr, "skerrylamp-sim: control channel on %s\n", Name().c_str());
    return true;
}

void ControlChannel::Close() {
    stdinReader_.Stop();
    stdoutWriter_.Stop();
    server_.reset(); // its client sockets are its children
    context_.reset();
}

// Reader thread: every command is safe off the event loop.
void ControlChannel::OnStdinBytes(const uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c != '\n') {
            if (stdinLine_.size() <= MAX_LINE) {
                stdinLine_ += c;
            }
            continue;
        }
        std::vector<std::string> replies;
        if (stdinLine_.size() > MAX_LINE) {
            replies.emplace_back("error: line too long");
        } else {
            replies = ExecuteControlCommand(target_, stdinLine_);
        }
        stdinLine_.clear();
        for (std::string& r : replies) {
            r += '\n';
            stdoutWriter_.Write(reinterpret_cast<const uint8_t*>(r.data()), r.size());
        }
    }
}

void ControlChannel::AcceptTcp() {
    // What a client has sent of its current line; an overlong line is dropped
    // whole, up to its end, and answered once there, as on standard input.
    struct ClientLine {
        QByteArray pending;
        bool overlong = false;
    };
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* client = server_->nextPendingConnection();
        auto state = std::make_shared<ClientLine>();
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, state] {
            state->pending.append(client->readAll());
            for (;;) {
                const auto end = state->pending.indexOf('\n');
                if (end < 0) {
                    if (state->pending.size() > static_cast<qsizetype>(MAX_LINE)) {
                        state->pending.clear();
                        state->overlong = true;
                    }
                    return;
                }
                const bool tooLong = state->overlong || end > static_cast<qsizetype>(MAX_LINE);
                const std::string line = state->pending.left(end).toStdString();
                state->pending.remove(0, end + 1);
                state->overlong = false;
                if (tooLong) {
                    client->write("error: line too long\n");
                    continue;
                }
                for (const std::string& r : ExecuteControlCommand(target_, line)) {
                    client->write((r + "\n").c_str());
                }
            }
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

} // namespace skerry
