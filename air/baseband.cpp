// SPDX-License-Identifier: MIT
#include "air/baseband.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace skerry::air {

double DriveToHz(uint8_t drive) {
    return (static_cast<int>(drive) - DRIVE_CENTRE) * PEAK_DEVIATION_HZ / DRIVE_FULL_SCALE;
}

namespace {

// The phase turn of one sample at each drive value.
struct Rotations {
    std::array<std::complex<double>, 256> step;
    Rotations() {
        for (int d = 0; d < 256; ++d) {
            step[static_cast<std::size_t>(d)] = std::polar(
                1.0, 2.0 * std::numbers::pi * DriveToHz(static_cast<uint8_t>(d)) / SAMPLE_RATE);
        }
    }
};

double Envelope(std::span<const uint8_t> paLevels, std::size_t i) {
    if (paLevels.empty()) {
        return 1.0;
    }
    return (i < paLevels.size() ? paLevels[i] : 0) / double(PA_FULL_POWER);
}

} // namespace

std::size_t AddBurst(std::span<const uint8_t> drive, std::span<const uint8_t> paLevels,
                     double amplitude, double phase, std::span<Sample> out) {
    static const Rotations rotations;
    const std::size_t n = std::min(drive.size(), out.size());
    // The carrier's phase is integrated by turning a unit phasor sample by
    // sample, brought back to unit length now and then against rounding.
    constexpr std::size_t RENORMALISE = 256;
    std::complex<double> phasor = std::polar(1.0, phase);
    for (std::size_t i = 0; i < n; ++i) {
        const std::complex<double> v = phasor * (amplitude * Envelope(paLevels, i));
        out[i] += Sample(static_cast<float>(v.real()), static_cast<float>(v.imag()));
        phasor *= rotations.step[drive[i]];
        if (i % RENORMALISE == RENORMALISE - 1) {
            phasor /= std::abs(phasor);
        }
    }
    return n;
}

std::vector<float> CleanFrequency(std::span<const uint8_t> drive, std::span<const uint8_t> paLevels,
                                  std::size_t margin) {
    std::vector<float> f(drive.size() + 2 * margin, 0.0f);
    for (std::size_t i = 1; i < drive.size(); ++i) {
        if (Envelope(paLevels, i) > 0 && Envelope(paLevels, i - 1) > 0) {
            f[margin + i] = static_cast<float>(DriveToHz(drive[i - 1]) / PEAK_DEVIATION_HZ);
        }
    }
    return f;
}

} // namespace skerry::air
