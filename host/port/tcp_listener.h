// The one TCP listener of the program: the presentation port, the air port
// and the control channel all accept through it, so that the rules for their
// clients are the same everywhere and are written here once:
//
// - a client's output is bounded (CLIENT_OUTPUT_LIMIT unless a server asks
//   for more); what a server does at the bound is its own (a broadcast drops
//   the client, as a serial line's sender never waits for a slow receiver;
//   the control channel stops reading the client's requests);
// - a server takes at most maxClients clients; one more is told so in a
//   line and closed, and standard error says once that the server is full;
// - DESCRIPTOR_RESERVE descriptors stay for the rest of the process: a
//   connection that would eat into them is told so in a line and closed;
// - out of descriptors altogether, a spare one (one for the whole process)
//   is given up to take the connection and refuse it the same way; when even
//   that fails, accepting rests with a growing pause instead of spinning on
//   the connections that wait, the clients already connected are served
//   meanwhile, and the waiting ones are taken once descriptors are free;
// - a listener that cannot open says why, in the system's words.
#pragma once

#include "host/port/port_spec.h"

#include <chrono>
#include <cstddef>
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

// What a server tells the clients it refuses, and how standard error names it.
struct ClientPolicy {
    std::size_t maxClients = DEFAULT_MAX_CLIENTS;
    std::string name;           // "presentation port tcp:127.0.0.1:10110"
    std::string lineEnd = "\n"; // of the refusal lines
    std::string refusalPrefix;  // before the refusal's words ("error: ")
};

class TcpListener {
public:
    // Connections the kernel completes before the program accepts them.
    static constexpr int BACKLOG = 4096;
    static constexpr int ACCEPT_BATCH = 64;
    static constexpr std::chrono::milliseconds FIRST_PAUSE{50};
    static constexpr std::chrono::milliseconds LONGEST_PAUSE{1000};
    // Descriptors left to the rest of the process (image saves, burst files,
    // the other servers' listeners).
    static constexpr int DESCRIPTOR_RESERVE = 16;
    // What a client may have waiting for it in the program, by default.
    static constexpr std::size_t CLIENT_OUTPUT_LIMIT = 64 * 1024;

    // Held by a server for each client it keeps; the client no longer counts
    // against maxClients once it is destroyed (whether or not the listener is).
    class Seat {
    public:
        Seat() = default;
        explicit Seat(std::shared_ptr<std::size_t> taken) : taken_(std::move(taken)) {}
        ~Seat() { Release(); }
        Seat(Seat&& other) noexcept = default;
        Seat& operator=(Seat&& other) noexcept {
            Release();
            taken_ = std::move(other.taken_);
            return *this;
        }
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        void Release() {
            if (taken_) {
                --*taken_;
                taken_.reset();
            }
        }

    private:
        std::shared_ptr<std::size_t> taken_;
    };

    struct Accepted {
        int fd = -1;      // non-blocking, close-on-exec, TCP_NODELAY; the server closes it
        std::string peer; // "127.0.0.1:54321", "[::1]:54321"
        Seat seat;
    };
    using AcceptHandler = std::function<void(Accepted)>;

    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Event-loop thread. host is a numeric IPv4 or IPv6 address or "localhost";
    // port 0 picks a free one. False, with nothing left open and the reason
    // ("Address already in use"), when it cannot listen there.
    bool Listen(const std::string& host, uint16_t port, ClientPolicy policy, AcceptHandler onAccept,
                std::string& reason);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    uint16_t LocalPort() const;
    // False when the socket is bound to an address other hosts can reach.
    bool LoopbackOnly() const { return loopback_; }
    // The name standard error gives the server; it may be set once the port is known.
    void SetName(std::string name) { policy_.name = std::move(name); }
    std::size_t Clients() const { return *taken_; }

    // One line on standard error: the server's client peer has been dropped, and why.
    void TellDropped(const std::string& peer, const std::string& why) const;

private:
    void AcceptPending();
    void Take(int fd);
    bool RefuseOne();
    void Refuse(int fd, const std::string& why) const;
    void Pause();

    int fd_ = -1;
    bool loopback_ = true;
    ClientPolicy policy_;
    AcceptHandler onAccept_;
    std::shared_ptr<std::size_t> taken_ = std::make_shared<std::size_t>(0);
    bool toldFull_ = false; // standard error has said the server is full
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> resume_;
    std::chrono::milliseconds pause_ = FIRST_PAUSE;
};

// The client's words when a server is full or the process is out of descriptors.
std::string TooManyClientsText(std::size_t maxClients);
inline constexpr const char* OUT_OF_DESCRIPTORS_TEXT = "too many clients (out of file descriptors)";

} // namespace skerry
