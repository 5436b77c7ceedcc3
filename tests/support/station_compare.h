// SPDX-License-Identifier: MIT
// Two stations compared record by record. A Station cannot be copied (its
// registers point into its own buffers), so two runs that should agree are
// compared field by field: padding is left out, doubles are compared bit for
// bit, and a pointer into a station counts as its offset inside it.
#pragma once

#include <string>
#include <vector>

namespace skerry {
struct Station;
}

namespace skerry::test {

// The names of the fields that differ ("slotClock.minute", "regs.SimTxSample",
// ...); empty when the two stations are in the same state.
std::vector<std::string> StationDifferences(const Station& a, const Station& b);

} // namespace skerry::test
