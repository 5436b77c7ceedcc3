// SPDX-License-Identifier: MIT
// Writes fields into an AIS payload most significant bit first from byte 0,
// the order in which the message tables number their bits.
#pragma once

#include <cstdint>
#include <span>

namespace skerry {

class BitPacker {
public:
    // The payload is cleared first, so every bit no field sets is 0.
    explicit BitPacker(std::span<uint8_t> payload) : out_(payload) {
        for (uint8_t& b : out_) {
            b = 0;
        }
    }

    // Places the low `width` bits of value; wider values are cut, never spilled.
    // Bits past the end of the payload are dropped.
    void Put(uint32_t value, uint8_t width) {
        for (uint8_t i = width; i-- > 0;) {
            if (((value >> i) & 1u) != 0) {
                SetBit(pos_);
            }
            ++pos_;
        }
    }

    uint16_t position() const { return pos_; }

private:
    void SetBit(uint16_t bit) {
        const std::size_t byte = bit / 8u;
        if (byte >= out_.size()) {
            return;
        }
        out_[byte] = static_cast<uint8_t>(out_[byte] | (0x80u >> (bit % 8u)));
    }

    std::span<uint8_t> out_;
    uint16_t pos_ = 0;
};

} // namespace skerry
