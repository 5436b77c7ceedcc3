// SPDX-License-Identifier: MIT
// The line to the station: a serial device or pseudo-terminal at 38400 8N1
// through QSerialPort, or a TCP connection. Blocking calls with time limits;
// skerryctl does one thing at a time.
#pragma once

#include <QIODevice>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace skerry::ctl {

inline constexpr char DEFAULT_PORT[] = "tcp:127.0.0.1:10110";

struct PortTarget {
    enum class Kind { Tcp, Serial } kind = Kind::Tcp;
    std::string host = "127.0.0.1";
    uint16_t port = 10110;
    std::string path; // serial device or pseudo-terminal
};

// "tcp:[HOST:]PORT" (HOST defaults to 127.0.0.1; IPv6 in brackets) or a device
// path (/dev/ttyUSB0, /dev/pts/7, a link to one, COM1).
std::optional<PortTarget> ParsePort(const std::string& spec, std::string& problem);

class Line {
public:
    static std::unique_ptr<Line> Open(const std::string& spec, std::string& problem);
    ~Line();

    const std::string& name() const { return name_; }

    // Hands the bytes to the operating system; false when the line has gone.
    bool Write(std::string_view bytes);

    // The next line that arrives (CR LF removed), or nothing when `limit`
    // passes first or the line closes (closed() then says so).
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit);

    // What has arrived of a line that has not ended yet.
    const std::string& partial() const { return buffer_; }

    bool closed() const { return closed_; }
    const std::string& closeReason() const { return closeReason_; }

private:
    Line(std::unique_ptr<QIODevice> device, std::string name, bool serial);
    std::optional<std::string> TakeLine();
    void Fill();

    std::unique_ptr<QIODevice> device_;
    std::string name_;
    bool serial_;
    std::string buffer_;
    bool closed_ = false;
    std::string closeReason_;
};

} // namespace skerry::ctl
