// SPDX-License-Identifier: MIT
#include "host/burst/viewer_model.h"

#include <algorithm>

namespace skerry {

void PlotSetLeft(PlotTrace& trace, int32_t value) {
    trace.left = value;
}
void PlotSetTop(PlotTrace& trace, int32_t value) {
    trace.top = value;
}
void PlotSetRight(PlotTrace& trace, int32_t value) {
    trace.right = value;
}
void PlotSetBottom(PlotTrace& trace, int32_t value) {
    trace.bottom = value;
}
void PlotSetMax(PlotTrace& trace, double value) {
    trace.max = value;
}

void PlotSetData(PlotTrace& trace, int32_t count, const double* data) {
    trace.count = count;
    trace.data = data;
}

namespace {

// Truncates toward zero like the integer conversion it stands for, but keeps a
// wild sample (a caller's data above its own maximum) inside the int range.
int32_t TruncatePixels(double value) {
    constexpr double LIMIT = 1.0e9;
    return static_cast<int32_t>(std::clamp(value, -LIMIT, LIMIT));
}

} // namespace

std::vector<PlotPoint> PlotDraw(PlotTrace& trace) {
    std::vector<PlotPoint> points;
    if (trace.count == 0) {
        return points; // the previous scale stays as it was
    }
    const double width = trace.right - trace.left;
    const double height = trace.bottom - trace.top;
    // One sample has no spacing and an all-zero trace has no scale: both are
    // drawn with a factor of 0, at the left edge and on the bottom edge.
    trace.xStep = trace.count > 1 ? width / (trace.count - 1) : 0.0;
    trace.yScale = trace.max != 0.0 ? height / trace.max : 0.0;
    if (trace.count < 0 || trace.data == nullptr) {
        return points;
    }
    points.reserve(static_cast<std::size_t>(trace.count));
    for (int32_t i = 0; i < trace.count; ++i) {
        const int32_t dx = TruncatePixels(i * trace.xStep + 0.5);
        const int32_t dy = TruncatePixels(trace.data[i] * trace.yScale);
        points.push_back({trace.left + dx, trace.bottom - dy});
    }
    return points;
}

namespace {

// Returns the running maximum of the converted bytes, which starts at 0.
int32_t ConvertBytes(const uint8_t* source, int32_t count, double* out) {
    int32_t maximum = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = source[i];
        maximum = std::max<int32_t>(maximum, source[i]);
    }
    return maximum;
}

} // namespace

namespace {

// One trace: its bytes converted into data, its plot area, its scale.
template <std::size_t N>
void BuildTrace(PlotTrace& trace, std::array<double, N>& data, const uint8_t* bytes, int32_t n,
                int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t max = bytes != nullptr ? ConvertBytes(bytes, n, data.data()) : 0;
    PlotSetLeft(trace, left);
    PlotSetTop(trace, top);
    PlotSetRight(trace, right);
    PlotSetBottom(trace, bottom);
    PlotSetMax(trace, max);
    PlotSetData(trace, bytes != nullptr ? n : 0, data.data());
}

} // namespace

void ViewerBuildTraces(ViewerTraces& traces, const uint8_t* samples, const uint8_t* paLevels,
                       uint16_t count, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const auto n = static_cast<int32_t>(std::min<std::size_t>(count, VIEWER_SAMPLE_CAPACITY));
    const int32_t middle = (top + bottom) / 2; // rounds toward zero, as the layout wants
    BuildTrace(traces.upper, traces.upperData, samples, n, left + 10, top + 10, right - 10,
               middle - 10);
    BuildTrace(traces.lower, traces.lowerData, paLevels, n, left + 10, middle + 10, right - 10,
               bottom - 10);
}

} // namespace skerry
