// A listening TCP socket served by the event loop. It accepts in batches, and
// when the process runs out of descriptors (or the system of memory) it stops
// accepting for a while, with a growing pause, instead of spinning on the
// connections that wait: the clients already connected are served meanwhile,
// and the waiting ones are taken as soon as descriptors are free again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace skerry {

// Whether a listening address is reached from this host only (127.0.0.0/8,
// ::1, ::ffff:127.x.y.z, "localhost"); false too for what does not parse.
bool IsLoopbackAddress(const std::string& host);

class TcpListener {
public:
    // Connections the kernel completes before the program accepts them.
    static constexpr int BACKLOG = 4096;
    static constexpr int ACCEPT_BATCH = 64;
    static constexpr std::chrono::milliseconds FIRST_PAUSE{50};
    static constexpr std::chrono::milliseconds LONGEST_PAUSE{1000};

    using AcceptHandler = std::function<void(int fd)>; // a non-blocking, close-on-exec socket

    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Event-loop thread. host is a numeric IPv4 or IPv6 address or "localhost".
    bool Listen(const std::string& host, uint16_t port, AcceptHandler onAccept,
                std::string& reason);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    uint16_t LocalPort() const;
    // False when the socket is bound to an address other hosts can reach.
    bool LoopbackOnly() const { return loopback_; }

private:
    void AcceptPending();
    void Pause();

    int fd_ = -1;
    bool loopback_ = true;
    AcceptHandler onAccept_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> resume_;
    std::chrono::milliseconds pause_ = FIRST_PAUSE;
};

} // namespace skerry
