#include "air/baseband.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skerry::air {

double DriveToHz(uint8_t drive) {
    return (static_cast<int>(drive) - DRIVE_CENTRE) * PEAK_DEVIATION_HZ / DRIVE_FULL_SCALE;
}

std::size_t AddBurst(std::span<const uint8_t> drive, std::span<const uint8_t> paLevels,
                     double amplitude, double phase, std::span<Sample> out) {
    const std::size_t n = std::min(drive.size(), out.size());
    const double step = 2.0 * std::numbers::pi / SAMPLE_RATE;
    for (std::size_t i = 0; i < n; ++i) {
        const double envelope =
            paLevels.empty() ? 1.0
                             : (i < paLevels.size() ? paLevels[i] : 0) / double(PA_FULL_POWER);
        out[i] += std::polar(static_cast<float>(amplitude * envelope), static_cast<float>(phase));
        phase = std::remainder(phase + step * DriveToHz(drive[i]), 2.0 * std::numbers::pi);
    }
    return n;
}

} // namespace skerry::air
