// SPDX-License-Identifier: MIT
// The digits of upper-case hexadecimal, for checksums and dumps.
#pragma once

namespace skerry {

inline constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";

} // namespace skerry
