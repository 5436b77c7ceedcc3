// SPDX-License-Identifier: MIT
// Where the control channel listens, as the command line names it.
#pragma once

#include "host/port/port_spec.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace skerry {

struct ControlSpec {
    enum class Kind : uint8_t { None, Stdio, Tcp };
    Kind kind = Kind::None;
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    // The channel gives whoever connects the panel and `quit`: an address
    // other hosts can reach is taken only when this is set.
    bool allowRemote = false;
    std::size_t maxClients = DEFAULT_MAX_CLIENTS; // Tcp
};

} // namespace skerry
