// SPDX-License-Identifier: MIT
// The station firmware's name and version, as it greets and answers the
// version query.
#pragma once

#include <string_view>

namespace skerry {

inline constexpr char VERSION_REPLY[] = "$PKWO,2,1,Skerrylamp-S V2.0.4\r\n";
// The greeting at start-up is the version reply itself.
inline constexpr const char (&GREETING)[sizeof VERSION_REPLY] = VERSION_REPLY;
inline constexpr std::string_view FIRMWARE_VERSION =
    std::string_view(VERSION_REPLY).substr(10, sizeof VERSION_REPLY - 1 - 12);
static_assert(FIRMWARE_VERSION == "Skerrylamp-S V2.0.4");

} // namespace skerry
