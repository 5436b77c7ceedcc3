// SPDX-License-Identifier: MIT
// The control channel's TCP transport, on the event loop thread. It owns its
// sockets (not Qt's) because it needs what QTcpSocket cannot give:
//
// - a client that shuts down its sending side still gets every reply to what
//   it sent, and the connection closes after the last one;
// - flow control: a client that does not read its replies is not read from
//   either, so its queue stays bounded and the other clients are served.
//
// It accepts through the program's one TcpListener, which keeps the rules
// every server's clients share: the output bound, the client count, the
// descriptor reserve and the accept back-off.
#pragma once

#include "host/control/control_commands.h"
#include "host/port/tcp_listener.h"
#include "host/port/wake_pipe.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QObject;
class QSocketNotifier;
class QTimer;

namespace skerry {

class ControlTcpServer {
public:
    // Replies a client has not read yet are held up to about this much (plus
    // one command's reply); past it, what the client sends waits in the
    // kernel's buffers.
    static constexpr std::size_t OUT_LIMIT = CLIENT_OUTPUT_BOUND;
    // The listener's bound for a control client: room for the replies above
    // and the longest reply (panel, some 2.3 KB) many times over, so that a client
    // that only asks is throttled, never dropped.
    static constexpr std::size_t OUTPUT_BOUND = 2 * OUT_LIMIT;
    // Bytes read from a client at a time, and held until their lines have run.
    static constexpr std::size_t READ_CHUNK = 4096;

    explicit ControlTcpServer(const ControlTarget& target);
    ~ControlTcpServer();
    ControlTcpServer(const ControlTcpServer&) = delete;
    ControlTcpServer& operator=(const ControlTcpServer&) = delete;

    // host is "localhost" or a numeric address; port 0 picks a free one.
    // False, with nothing left open and the reason, when it cannot listen there.
    bool Listen(const std::string& host, uint16_t port, std::size_t maxClients,
                std::string& reason);
    uint16_t Port() const { return port_; }
    void Close();

private:
    struct Client;

    void Accept(TcpConnection link);
    void OnReadable(uint64_t id);
    void OnWakeUp();
    void Pump(Client& c);
    // False, like Queue and Flush, when the client has been dropped.
    bool RunLines(Client& c);
    bool Queue(Client& c, const std::string& text);
    bool Flush(Client& c);
    void SettleWait(Client& c);
    void Drop(Client& c);
    Client* Find(uint64_t id);

    const ControlTarget& target_;
    uint16_t port_ = 0;
    std::unique_ptr<QObject> context_;
    TcpListener listener_;
    WakePipe actionRan_; // the processor thread's "an action has run"
    std::map<uint64_t, std::unique_ptr<Client>> clients_;
    uint64_t nextId_ = 1;
};

} // namespace skerry
