// SPDX-License-Identifier: MIT
// An arbitrary command line: the input split at NUL bytes into arguments
// after the program's name. The parser must come back with an outcome (it may
// never exit or abort), and what it accepts must be usable as it stands.
#include "host/panel/panel_model.h"
#include "host/shell/options.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace skerry;

// More arguments than this add nothing the parser has not seen.
constexpr std::size_t MAX_ARGS = 64;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckRun(const SimulatorOptions& o) {
    if (o.pace.mode == Pace::Mode::Factor) {
        Require(o.pace.factor >= MIN_PACE_FACTOR && o.pace.factor <= MAX_PACE_FACTOR);
    }
    if (o.runForPasses) {
        Require(*o.runForPasses >= 1);
    }
    if (o.port.kind == PortSpec::Kind::Device) {
        Require(!o.port.path.empty());
    }
    Require(!(o.port.kind == PortSpec::Kind::Stdio && o.control.kind == ControlSpec::Kind::Stdio));
    if (o.utc) {
        Require(o.utc->month >= 1 && o.utc->month <= 12 && o.utc->day >= 1 && o.utc->day <= 31);
        Require(o.utc->hour < 24 && o.utc->minute < 60 && o.utc->second < 61);
    }
    for (const PanelSetting& setting : o.panel) {
        Require(FindControl(setting.id) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"skerrylamp-sim"};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < text.size() && args.size() <= MAX_ARGS) {
        const auto end = std::min(text.find('\0', start), text.size());
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const ParseOutcome out = ParseCommandLine(args);
    switch (out.kind) {
    case ParseOutcome::Kind::Run:
        CheckRun(out.options);
        break;
    case ParseOutcome::Kind::Error:
        // One line, short however long the argument it names.
        Require(out.text.rfind("skerrylamp-sim: ", 0) == 0);
        Require(out.text.size() < 400 && out.text.find('\n') == std::string::npos);
        break;
    case ParseOutcome::Kind::Help:
    case ParseOutcome::Kind::Version:
        Require(!out.text.empty());
        break;
    }
    return 0;
}
