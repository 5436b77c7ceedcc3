// SPDX-License-Identifier: MIT
// The program's window icon: the lighthouse of data/skerrylamp-sim.svg,
// painted here so that it needs no image plugin.
#pragma once

#include <QIcon>

namespace skerry {

QIcon LighthouseIcon();

} // namespace skerry
