// The program with its window: the application, the message boxes, the
// simulator and the front panel, started at the window's first showing and
// stopped, in the station's order, when it closes.
#pragma once

namespace skerry {

struct SimulatorOptions;

// Returns 0 once the window has closed.
int RunGuiFrontEnd(int& argc, char** argv, const SimulatorOptions& options);

} // namespace skerry
