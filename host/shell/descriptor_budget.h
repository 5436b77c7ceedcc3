// SPDX-License-Identifier: MIT
// The file descriptors a run needs, known before anything starts: a fleet of
// many stations must not find out half-way through its start that the
// process may not have them.
#pragma once

#include "host/shell/options.h"

#include <cstdint>
#include <string>

namespace skerry {

// Raises the soft RLIMIT_NOFILE to the hard limit, as servers do: a desktop
// session's soft limit of 1024 is far below what the system allows.
// Returns the soft limit in force afterwards.
uint64_t RaiseDescriptorLimit();

// What the run of options holds open (listeners, pseudo-terminals, devices,
// readers, the air log, the program's own) and the reserve the servers keep
// for clients and the rest; the servers' clients themselves come on top.
uint64_t DescriptorsNeeded(const SimulatorOptions& options);

// Raises the limit and checks the run against it: "" when it fits, else the
// one line that refuses it, with the number it needs.
std::string CheckDescriptors(const SimulatorOptions& options);

} // namespace skerry
