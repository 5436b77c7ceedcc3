// SPDX-License-Identifier: MIT
// The station's transmitter as the air sees it: the modulator drive values of
// a burst (8 a bit at 9600 bit/s, 128 the carrier, 13 and 243 the two ends of
// the deviation) and its power-amplifier levels become complex baseband.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace skerry::air {

inline constexpr int SAMPLES_PER_BIT = 8;
inline constexpr double BIT_RATE = 9600.0;
inline constexpr double SAMPLE_RATE = SAMPLES_PER_BIT * BIT_RATE; // 76 800 samples/s
inline constexpr double PEAK_DEVIATION_HZ = 2400.0;               // GMSK, h = 0.5
inline constexpr int DRIVE_CENTRE = 128;
inline constexpr int DRIVE_FULL_SCALE = 115; // 243 - 128 and 128 - 13
inline constexpr int PA_FULL_POWER = 158;

using Sample = std::complex<float>;

// Instantaneous frequency of one drive value, in hertz.
double DriveToHz(uint8_t drive);

// Adds the burst to out[0 ...] at the given amplitude (the square root of its
// received power) and starting phase: the frequency is integrated into phase
// sample by sample, and the power-amplifier level scales the envelope (an
// empty paLevels means full power throughout). Writes at most out.size()
// samples; returns how many it wrote.
std::size_t AddBurst(std::span<const uint8_t> drive, std::span<const uint8_t> paLevels,
                     double amplitude, double phase, std::span<Sample> out);

// What the receiver's discriminator makes of the burst alone on clean air,
// with `margin` silent samples either side, worked out from the drive values
// without the baseband in between: the phase step into each sample is the
// frequency of the one before, and where either sample has no power there is
// no phase to step between.
std::vector<float> CleanFrequency(std::span<const uint8_t> drive, std::span<const uint8_t> paLevels,
                                  std::size_t margin);

} // namespace skerry::air
