// SPDX-License-Identifier: MIT
// The arithmetic of the transmit waveform viewer, free of any toolkit: two
// stacked traces (modulator drive on top, power-amplifier level below), each
// scaled so that 0 lies on its bottom edge and the largest sample on its top.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace skerry {

struct TxSampleBuffer;

struct PlotTrace {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0; // the value 0 is drawn on this line
    int32_t count = 0;
    double max = 0.0; // a sample of this value is drawn on the top edge
    double xStep = 0.0;
    double yScale = 0.0;
    const double* data = nullptr;
};

struct PlotPoint {
    int32_t x;
    int32_t y;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

void PlotSetLeft(PlotTrace& trace, int32_t value);
void PlotSetTop(PlotTrace& trace, int32_t value);
void PlotSetRight(PlotTrace& trace, int32_t value);
void PlotSetBottom(PlotTrace& trace, int32_t value);
void PlotSetMax(PlotTrace& trace, double value);
void PlotSetData(PlotTrace& trace, int32_t count, const double* data);

// The polyline of one trace. Updates xStep and yScale unless count is 0.
std::vector<PlotPoint> PlotDraw(PlotTrace& trace);

inline constexpr std::size_t VIEWER_SAMPLE_CAPACITY = 10000;

// The two traces of one opening, built once from a burst and a client area.
struct ViewerTraces {
    std::array<double, VIEWER_SAMPLE_CAPACITY> upperData{};
    std::array<double, VIEWER_SAMPLE_CAPACITY> lowerData{};
    PlotTrace upper;
    PlotTrace lower;
};

// Converts count bytes of each source (at most the arrays' capacity) and lays
// the traces out in the client rectangle with a 10-pixel margin and 20 pixels
// between them.
void ViewerBuildTraces(ViewerTraces& traces, const uint8_t* samples, const uint8_t* paLevels,
                       uint16_t count, int32_t left, int32_t top, int32_t right, int32_t bottom);

} // namespace skerry
