#include "host/control/control_tcp.h"

#include "host/control/control_session.h"

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skerry {

namespace {

// Connections taken per wake-up of the listener, so that a crowd connecting
// at once does not keep the connected clients waiting.
constexpr int ACCEPTS_PER_WAKE = 64;
// How long accepting rests when a connection cannot even be refused.
constexpr int ACCEPT_PAUSE_MS = 100;

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int OpenSpare() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Descriptors are handed out lowest first, so a new one this close to the
// limit means that fewer than the reserve are left.
bool NearDescriptorLimit(int fd) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return false;
    }
    return static_cast<rlim_t>(fd) + ControlTcpServer::DESCRIPTOR_RESERVE >= limit.rlim_cur;
}

// The socket address of a host as the command line gives it.
bool ToSockaddr(const std::string& host, uint16_t port, sockaddr_storage& out, socklen_t& size) {
    const QHostAddress address = host == "localhost" ? QHostAddress(QHostAddress::LocalHost)
                                                     : QHostAddress(QString::fromStdString(host));
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto& in4 = reinterpret_cast<sockaddr_in&>(out);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        in4.sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof in4;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, bytes.c, sizeof bytes.c);
        const std::string scope = address.scopeId().toStdString();
        if (!scope.empty()) {
            in6.sin6_scope_id = ::if_nametoindex(scope.c_str());
            if (in6.sin6_scope_id == 0) {
                in6.sin6_scope_id = static_cast<uint32_t>(std::atoi(scope.c_str()));
            }
        }
        size = sizeof in6;
        return true;
    }
    return false;
}

} // namespace

struct ControlTcpServer::Client {
    Client(uint64_t id_, int fd_, const ControlTarget& target)
        : id(id_), fd(fd_), session(target) {}
    ~Client() {
        reader.reset();
        writer.reset();
        ::close(fd);
    }

    uint64_t id;
    int fd;
    ControlSession session;
    std::string in; // read, its lines not yet run
    std::size_t inPos = 0;
    std::string out;         // replies not yet sent
    bool inputEnded = false; // the client shut down its sending side
    bool finished = false;   // ... and its last line has run
    bool waiting = false;    // a reply waits for the processor thread
    bool dead = false;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    std::unique_ptr<QTimer> waitLimit;
};

ControlTcpServer::ControlTcpServer(const ControlTarget& target) : target_(target) {}

ControlTcpServer::~ControlTcpServer() {
    Close();
}

bool ControlTcpServer::Listen(const std::string& host, uint16_t port) {
    Close();
    sockaddr_storage address;
    socklen_t size = 0;
    if (!ToSockaddr(host, port, address, size)) {
        return false;
    }
    listenFd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return false;
    }
    const int on = 1;
    // As Qt does on Unix: a restart may bind while old connections linger.
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address.ss_family == AF_INET6 &&
        !IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<sockaddr_in6&>(address).sin6_addr)) {
        ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    int pipeFds[2] = {-1, -1};
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listenFd_, LISTEN_BACKLOG) != 0 || ::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        CloseFd(listenFd_);
        return false;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    sockaddr_storage bound;
    socklen_t boundSize = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    spareFd_ = OpenSpare();

    context_ = std::make_unique<QObject>();
    listenNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(listenNotifier_.get(), &QSocketNotifier::activated, context_.get(),
                     [this] { OnAcceptable(); });
    wakeNotifier_ = std::make_unique<QSocketNotifier>(wakeRead_, QSocketNotifier::Read);
    QObject::connect(wakeNotifier_.get(), &QSocketNotifier::activated, context_.get(),
                     [this] { OnWakeUp(); });
    resumeTimer_ = std::make_unique<QTimer>();
    resumeTimer_->setSingleShot(true);
    QObject::connect(resumeTimer_.get(), &QTimer::timeout, context_.get(), [this] {
        if (spareFd_ < 0) {
            spareFd_ = OpenSpare();
        }
        listenNotifier_->setEnabled(true);
    });
    return true;
}

void ControlTcpServer::Close() {
    for (auto& [id, c] : clients_) {
        if (StationAction* a = c->session.Awaited()) {
            a->Detach();
        }
        if (!c->dead) {
            Flush(*c); // what the socket takes now; a stuck client gets no more
        }
    }
    clients_.clear();
    resumeTimer_.reset();
    listenNotifier_.reset();
    wakeNotifier_.reset();
    context_.reset(); // with it, any removal still queued
    CloseFd(listenFd_);
    CloseFd(spareFd_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
}

ControlTcpServer::Client* ControlTcpServer::Find(uint64_t id) {
    const auto it = clients_.find(id);
    return it == clients_.end() || it->second->dead ? nullptr : it->second.get();
}

void ControlTcpServer::OnAcceptable() {
    for (int i = 0; i < ACCEPTS_PER_WAKE; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue; // that one connection is gone; the next may be fine
            case EAGAIN:
#if EAGAIN != EWOULDBLOCK
            case EWOULDBLOCK:
#endif
                return;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                if (RefuseOne()) {
                    continue;
                }
                [[fallthrough]];
            default:
                // Accepting again at once would fail again at once.
                PauseAccepting();
                return;
            }
        }
        if (NearDescriptorLimit(fd)) {
            Refuse(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const uint64_t id = nextId_++;
        auto client = std::make_unique<Client>(id, fd, target_);
        client->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(client->reader.get(), &QSocketNotifier::activated, context_.get(),
                         [this, id] { OnReadable(id); });
        client->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        client->writer->setEnabled(false);
        QObject::connect(client->writer.get(), &QSocketNotifier::activated, context_.get(),
                         [this, id] {
                             if (Client* c = Find(id)) {
                                 Pump(*c);
                             }
                         });
        client->waitLimit = std::make_unique<QTimer>();
        client->waitLimit->setSingleShot(true);
        QObject::connect(client->waitLimit.get(), &QTimer::timeout, context_.get(), [this, id] {
            if (Client* c = Find(id)) {
                SettleWait(*c);
            }
        });
        clients_.emplace(id, std::move(client));
    }
}

void ControlTcpServer::Refuse(int fd) {
    // Whatever it already sent is read first, so that the close is a plain
    // end of stream and not a reset that could discard the line.
    std::array<char, 512> discard;
    while (::recv(fd, discard.data(), discard.size(), 0) > 0) {
    }
    (void)!::send(fd, REFUSED, sizeof REFUSED - 1, MSG_NOSIGNAL);
    ::close(fd);
}

// Out of descriptors (the rest of the process has taken them): the spare one
// makes room to take the connection from the backlog and tell it why it is
// closed, instead of leaving it there for the listener to report ready again
// at once, for ever.
bool ControlTcpServer::RefuseOne() {
    if (spareFd_ < 0) {
        return false;
    }
    CloseFd(spareFd_);
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        Refuse(fd);
    }
    spareFd_ = OpenSpare();
    return fd >= 0 && spareFd_ >= 0;
}

void ControlTcpServer::PauseAccepting() {
    listenNotifier_->setEnabled(false);
    resumeTimer_->start(ACCEPT_PAUSE_MS);
}

void ControlTcpServer::OnReadable(uint64_t id) {
    Client* c = Find(id);
    if (c == nullptr) {
        return;
    }
    if (c->inPos < c->in.size() || c->out.size() >= OUT_LIMIT) {
        c->reader->setEnabled(false); // not before its replies are read
        return;
    }
    std::array<char, READ_CHUNK> buffer;
    const ssize_t n = ::recv(c->fd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
        c->in.assign(buffer.data(), static_cast<std::size_t>(n));
        c->inPos = 0;
    } else if (n == 0) {
        c->inputEnded = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return;
    } else {
        Drop(*c);
        return;
    }
    Pump(*c);
}

// The processor thread has run an action: whichever client waits for one
// that has run gets its reply.
void ControlTcpServer::OnWakeUp() {
    std::array<char, 64> drain;
    while (::read(wakeRead_, drain.data(), drain.size()) > 0) {
    }
    for (auto& [id, c] : clients_) {
        StationAction* a = c->session.Awaited();
        if (!c->dead && a != nullptr && a->HasRun()) {
            SettleWait(*c);
        }
    }
}

void ControlTcpServer::SettleWait(Client& c) {
    if (StationAction* a = c.session.Awaited()) {
        a->Detach();
    }
    c.waitLimit->stop();
    c.waiting = false;
    c.session.Settle(c.out);
    Pump(c);
}

void ControlTcpServer::RunLines(Client& c) {
    while (!c.session.Awaited() && c.out.size() < OUT_LIMIT) {
        if (c.inPos < c.in.size()) {
            std::string_view rest(c.in);
            rest.remove_prefix(c.inPos);
            const std::size_t before = rest.size();
            c.session.Run(rest, c.out, OUT_LIMIT);
            c.inPos += before - rest.size();
            if (c.inPos == c.in.size()) {
                c.in.clear();
                c.inPos = 0;
            }
        } else if (c.inputEnded && !c.finished) {
            c.finished = true;
            c.session.Finish(c.out);
        } else {
            return;
        }
    }
}

// One round of a client's work: its lines up to the reply limit, and what the
// socket takes of the replies. A client with more to do is called again when
// its socket can take more, so that one busy client cannot hold the loop.
void ControlTcpServer::Pump(Client& c) {
    RunLines(c);
    if (!Flush(c)) {
        return;
    }
    StationAction* awaited = c.session.Awaited();
    if (awaited != nullptr && !c.waiting) {
        c.waiting = true;
        const int wake = wakeWrite_;
        awaited->WhenRan([wake] {
            const char byte = 1;
            (void)!::write(wake, &byte, 1);
        });
        c.waitLimit->start(ACTION_WAIT);
    }
    const bool moreInput = c.inPos < c.in.size() || (c.inputEnded && !c.finished);
    if (c.finished && awaited == nullptr && c.out.empty()) {
        Drop(c); // everything it sent has been answered
        return;
    }
    c.reader->setEnabled(!c.inputEnded && !moreInput && c.out.size() < OUT_LIMIT);
    c.writer->setEnabled(!c.out.empty() ||
                         (moreInput && awaited == nullptr && c.out.size() < OUT_LIMIT));
}

bool ControlTcpServer::Flush(Client& c) {
    std::size_t sent = 0;
    while (sent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        Drop(c);
        return false;
    }
    c.out.erase(0, sent);
    return true;
}

// The socket closes when the client is removed, on the next turn of the
// loop: a notifier must not be deleted from its own signal.
void ControlTcpServer::Drop(Client& c) {
    if (c.dead) {
        return;
    }
    c.dead = true;
    if (StationAction* a = c.session.Awaited()) {
        a->Detach(); // a click still runs, as the window's would, unheard
    }
    c.reader->setEnabled(false);
    c.writer->setEnabled(false);
    c.waitLimit->stop();
    const uint64_t id = c.id;
    QTimer::singleShot(0, context_.get(), [this, id] { clients_.erase(id); });
}

} // namespace skerry
