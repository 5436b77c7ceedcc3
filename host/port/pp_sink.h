// SPDX-License-Identifier: MIT
// Where the station's presentation-port output goes.
#pragma once

#include <cstdint>

namespace skerry {

class PpSink {
public:
    virtual ~PpSink() = default;
    virtual void PpWrite(const uint8_t* bytes, uint16_t length) = 0;
};

} // namespace skerry
