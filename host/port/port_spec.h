// SPDX-License-Identifier: MIT
// Where the presentation port goes, as the command line names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace skerry {

// The clients a TCP server takes at once, unless --max-clients says otherwise.
inline constexpr std::size_t DEFAULT_MAX_CLIENTS = 256;

struct PortSpec {
    enum class Kind : uint8_t { Pty, Tcp, Stdio, None, Device };
    Kind kind = Kind::Pty;
    std::string path; // Pty: the symbolic link to make (may be empty); Device: its name
    std::string host = "127.0.0.1";               // Tcp
    uint16_t port = 10110;                        // Tcp
    std::size_t maxClients = DEFAULT_MAX_CLIENTS; // Tcp
    // Tcp: how the warning names a port bound beyond loopback, and what
    // whoever reaches it can do.
    std::string role = "presentation port";
    std::string exposure = "can reconfigure the station";
};

} // namespace skerry
