// SPDX-License-Identifier: MIT
// The shore receiver's demodulator for one channel: FM discriminator, clock
// recovery at the bit centres, NRZI decoding, HDLC flag search, de-stuffing
// and the CRC-16/X-25 check. It knows samples and frames, nothing of stations.
#pragma once

#include "air/baseband.h"

#include <cstdint>
#include <span>
#include <vector>

namespace skerry::air {

struct ReceivedFrame {
    std::vector<uint8_t> payload; // without the frame check sequence
    std::size_t endSample = 0;    // where its end flag was complete
};

struct Reception {
    std::vector<ReceivedFrame> frames; // every frame that passed the check, in order
    int badFrames = 0; // frames between two flags, long enough to be a message, that failed
};

// Frequency of each sample as a fraction of the peak deviation (+1 at +2.4 kHz),
// from the phase step between it and the one before; the first is 0.
std::vector<float> Discriminate(std::span<const Sample> iq);

// Bits, frames and the check from discriminator output at any rate of
// samples a bit (8 for the baseband above, 5 for 48 kHz audio).
Reception DecodeDiscriminator(std::span<const float> frequency, double samplesPerBit);

inline Reception Demodulate(std::span<const Sample> iq) {
    const std::vector<float> f = Discriminate(iq);
    return DecodeDiscriminator(f, SAMPLES_PER_BIT);
}

// HDLC framing over line bits after NRZI decoding, one bit at a time.
class HdlcDeframer {
public:
    explicit HdlcDeframer(Reception& out) : out_(out) {}
    void Bit(int bit, std::size_t sample);

private:
    void EndFrame(std::size_t sample);

    Reception& out_;
    std::vector<uint8_t> bits_;
    int ones_ = 0;
    bool inFrame_ = false;
};

} // namespace skerry::air
