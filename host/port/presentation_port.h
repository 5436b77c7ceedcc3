// The presentation port's host side: a line the station writes to and reads
// from, on a pseudo-terminal, a TCP server, standard input and output, a real
// serial device, or nowhere.
//
// What every backend keeps: each received byte is handed to the inbox once,
// in arrival order (the processor thread takes at most 80 per pass); PpWrite
// copies the bytes, keeps their order, never blocks the processor thread and
// drops them while the port is closed.
#pragma once

#include "host/port/port_spec.h"
#include "host/port/pp_sink.h"

#include <atomic>
#include <memory>
#include <string>

namespace skerry {

class HostInbox;

class PresentationPort : public PpSink {
public:
    // Event-loop thread. PpOpen: true on success. PpClose: idempotent.
    virtual bool PpOpen() = 0;
    virtual void PpClose() = 0;
    bool PpPortOpen() const { return open_.load(std::memory_order_acquire); }

    // The port's name in the "Unable to initialize ..." notification.
    virtual std::string Name() const = 0;
    // Where a client finds the port once it is open (pty path, TCP address).
    virtual std::string Describe() const = 0;

protected:
    void SetOpen(bool open) { open_.store(open, std::memory_order_release); }

private:
    std::atomic<bool> open_{false};
};

std::unique_ptr<PresentationPort> MakePresentationPort(const PortSpec& spec, HostInbox& inbox);

// Backends, one file each.
std::unique_ptr<PresentationPort> MakeNonePort();
std::unique_ptr<PresentationPort> MakePtyPort(const std::string& link, HostInbox& inbox);
std::unique_ptr<PresentationPort> MakeStdioPort(HostInbox& inbox);
std::unique_ptr<PresentationPort> MakeTcpPort(const std::string& host, uint16_t port,
                                              HostInbox& inbox);
std::unique_ptr<PresentationPort> MakeDevicePort(const std::string& device, HostInbox& inbox);

} // namespace skerry
