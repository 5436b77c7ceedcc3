// A TCP server in place of the serial line: every client hears everything the
// station says, and whatever any client sends enters the receive path in the
// order it arrives.
#include "host/loop/host_inbox.h"
#include "host/port/presentation_port.h"
#include "host/port/presentation_port_queue.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace skerry {

namespace {

// A client that stops reading loses output beyond this, instead of growing
// the simulator's memory without end.
constexpr qint64 CLIENT_BACKLOG_LIMIT = 1 << 20;

QHostAddress ListenAddress(const std::string& host) {
    if (host == "localhost") {
        return QHostAddress(QHostAddress::LocalHost);
    }
    return QHostAddress(QString::fromStdString(host));
}

class TcpPort : public PresentationPort {
public:
    TcpPort(std::string host, uint16_t port, HostInbox& inbox)
        : host_(std::move(host)), port_(port), inbox_(inbox),
          output_(&context_, [this](const QByteArray& data) { Broadcast(data); }) {}
    ~TcpPort() override { PpClose(); }

    bool PpOpen() override;
    void PpClose() override;
    void PpWrite(const uint8_t* bytes, uint16_t length) override {
        if (PpPortOpen()) {
            output_.Append(bytes, length);
        }
    }

    std::string Name() const override { return "tcp:" + Address(port_); }
    std::string Describe() const override {
        return "tcp:" + Address(server_ ? server_->serverPort() : port_);
    }

private:
    std::string Address(uint16_t port) const {
        const bool v6 = host_.find(':') != std::string::npos;
        return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port);
    }
    void Accept();
    void Broadcast(const QByteArray& data);

    const std::string host_;
    const uint16_t port_;
    HostInbox& inbox_;
    QObject context_; // lives as long as the port: queued flushes never outlive it
    QueuedOutput output_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<QTcpSocket*> clients_; // children of server_
};

bool TcpPort::PpOpen() {
    PpClose();
    server_ = std::make_unique<QTcpServer>();
    if (!server_->listen(ListenAddress(host_), port_)) {
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QTcpServer::newConnection, &context_, [this] { Accept(); });
    SetOpen(true);
    return true;
}

void TcpPort::PpClose() {
    SetOpen(false);
    output_.Discard();
    for (QTcpSocket* c : clients_) {
        c->disconnect();
        c->abort();
    }
    clients_.clear();
    server_.reset();
}

void TcpPort::Accept() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* client = server_->nextPendingConnection();
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        clients_.push_back(client);
        QObject::connect(client, &QTcpSocket::readyRead, &context_, [this, client] {
            const QByteArray data = client->readAll();
            inbox_.PostPpBytes(reinterpret_cast<const uint8_t*>(data.constData()),
                               static_cast<std::size_t>(data.size()));
        });
        QObject::connect(client, &QTcpSocket::disconnected, &context_, [this, client] {
            std::erase(clients_, client);
            client->deleteLater();
        });
    }
}

void TcpPort::Broadcast(const QByteArray& data) {
    for (QTcpSocket* c : clients_) {
        if (c->bytesToWrite() + data.size() <= CLIENT_BACKLOG_LIMIT) {
            c->write(data);
        }
    }
}

} // namespace

std::unique_ptr<PresentationPort> MakeTcpPort(const std::string& host, uint16_t port,
                                              HostInbox& inbox) {
    return std::make_unique<TcpPort>(host, port, inbox);
}

} // namespace skerry
