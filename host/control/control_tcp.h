// The control channel's TCP transport, on the event loop thread. It owns its
// sockets (not Qt's) because it needs what QTcpSocket cannot give:
//
// - a client that shuts down its sending side still gets every reply to what
//   it sent, and the connection closes after the last one;
// - flow control: a client that does not read its replies is not read from
//   either, so its queue stays bounded and the other clients are served;
// - an accept loop that backs off when the process is out of descriptors,
//   and a listen backlog for many simultaneous connects.
#pragma once

#include "host/control/control_commands.h"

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
    static constexpr std::size_t OUT_LIMIT = 64 * 1024;
    // Bytes read from a client at a time, and held until their lines have run.
    static constexpr std::size_t READ_CHUNK = 4096;
    static constexpr int LISTEN_BACKLOG = 4096;
    // Descriptors left to the rest of the process (the EEPROM file, burst
    // files, the port): a client whose descriptor would eat into them is
    // refused instead.
    static constexpr int DESCRIPTOR_RESERVE = 16;
    // The reply a connection gets when the process has no descriptor for it.
    static constexpr char REFUSED[] = "error: too many control clients (out of file descriptors)\n";

    explicit ControlTcpServer(const ControlTarget& target);
    ~ControlTcpServer();
    ControlTcpServer(const ControlTcpServer&) = delete;
    ControlTcpServer& operator=(const ControlTcpServer&) = delete;

    // host is "localhost" or a numeric address; port 0 picks a free one.
    // False, with nothing left open, when it cannot listen there.
    bool Listen(const std::string& host, uint16_t port);
    uint16_t Port() const { return port_; }
    void Close();

private:
    struct Client;

    void OnAcceptable();
    bool RefuseOne();
    static void Refuse(int fd);
    void PauseAccepting();
    void OnReadable(uint64_t id);
    void OnWakeUp();
    void Pump(Client& c);
    void RunLines(Client& c);
    bool Flush(Client& c);
    void SettleWait(Client& c);
    void Drop(Client& c);
    Client* Find(uint64_t id);

    const ControlTarget& target_;
    int listenFd_ = -1;
    int spareFd_ = -1; // given up to refuse a connection when descriptors run out
    int wakeRead_ = -1;
    int wakeWrite_ = -1; // the processor thread's "an action has run"
    uint16_t port_ = 0;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    std::unique_ptr<QSocketNotifier> wakeNotifier_;
    std::unique_ptr<QTimer> resumeTimer_;
    std::map<uint64_t, std::unique_ptr<Client>> clients_;
    uint64_t nextId_ = 1;
};

} // namespace skerry
