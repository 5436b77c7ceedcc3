#include "host/port/tcp_listener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skerry {

namespace {

bool IsLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

// The connection at hand failed, not the listener: take the next one.
bool IsOneConnection(int error) {
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:
        return true;
    default:
        return false;
    }
}

addrinfo* Resolve(const std::string& host, uint16_t port, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = ::getaddrinfo(host == "localhost" ? "127.0.0.1" : host.c_str(),
                                     service.c_str(), &hints, &found);
    if (lookup != 0 || found == nullptr) {
        reason = lookup == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(lookup);
        return nullptr;
    }
    return found;
}

} // namespace

bool IsLoopbackAddress(const std::string& host) {
    std::string reason;
    addrinfo* found = Resolve(host, 0, reason);
    if (found == nullptr) {
        return false;
    }
    const bool loopback = IsLoopback(found->ai_addr);
    ::freeaddrinfo(found);
    return loopback;
}

TcpListener::TcpListener() = default;

TcpListener::~TcpListener() {
    Close();
}

bool TcpListener::Listen(const std::string& host, uint16_t port, AcceptHandler onAccept,
                         std::string& reason) {
    Close();
    addrinfo* found = Resolve(host, port, reason);
    if (found == nullptr) {
        return false;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = std::strerror(errno);
        ::freeaddrinfo(found);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, BACKLOG) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        ::freeaddrinfo(found);
        return false;
    }
    loopback_ = IsLoopback(found->ai_addr);
    ::freeaddrinfo(found);
    fd_ = fd;
    onAccept_ = std::move(onAccept);
    pause_ = FIRST_PAUSE;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { AcceptPending(); });
    resume_ = std::make_unique<QTimer>();
    resume_->setSingleShot(true);
    QObject::connect(resume_.get(), &QTimer::timeout, resume_.get(), [this] {
        notifier_->setEnabled(true);
        AcceptPending();
    });
    return true;
}

void TcpListener::Close() {
    resume_.reset();
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    onAccept_ = nullptr;
}

uint16_t TcpListener::LocalPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// A batch at a time, so that a storm of connections still leaves the loop
// time for the clients; the notifier comes back while more are waiting.
void TcpListener::AcceptPending() {
    for (int i = 0; i < ACCEPT_BATCH && fd_ >= 0; ++i) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) {
            pause_ = FIRST_PAUSE;
            onAccept_(client);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        }
        if (!IsOneConnection(errno)) {
            // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM):
            // the connection stays queued, and trying again at once would
            // only fail again.
            Pause();
            return;
        }
    }
}

void TcpListener::Pause() {
    notifier_->setEnabled(false);
    resume_->start(pause_);
    pause_ = std::min(pause_ * 2, LONGEST_PAUSE);
}

} // namespace skerry
