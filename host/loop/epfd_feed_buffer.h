// SPDX-License-Identifier: MIT
// Hand-over of the simulated receiver's text to the processor loop, which
// feeds it to the EPFD receive interrupt one character per 26 passes.
#pragma once

#include <array>

namespace skerry {

struct EpfdFeedBuffer {
    std::array<char, 512> text{}; // zero-terminated
    bool pending = false;         // the feed-pending flag
};

} // namespace skerry
