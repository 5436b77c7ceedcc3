// What the command line chooses: the presentation port, the EEPROM file, the
// pace, the receiver's UTC, the run length, the control channel and the
// operator's panel settings. Parsing never exits: it returns an outcome the
// program's entry turns into help text, a version line or exit code 2.
#pragma once

#include "host/utc_clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skerry {

struct PortSpec {
    enum class Kind : uint8_t { Pty, Tcp, Stdio, None, Device };
    Kind kind = Kind::Pty;
    std::string path; // Pty: the symbolic link to make (may be empty); Device: its name
    std::string host = "127.0.0.1"; // Tcp
    uint16_t port = 10110;          // Tcp
};

struct ControlSpec {
    enum class Kind : uint8_t { None, Stdio, Tcp };
    Kind kind = Kind::None;
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

// How station time relates to wall time.
struct Pace {
    enum class Mode : uint8_t { Realtime, Factor, Max };
    Mode mode = Mode::Realtime;
    double factor = 1.0; // station seconds per wall second (Realtime: 1, Max: unused)

    static Pace Realtime() { return {}; }
    static Pace Max() { return {Mode::Max, 0.0}; }
    static Pace Factor(double f) { return {Mode::Factor, f}; }
};

struct PanelSetting {
    int id = 0;
    std::string value;
};

struct SimulatorOptions {
    bool headless = false;
    PortSpec port = DefaultPort();
    std::string eepromPath; // empty: AT24C16.DAT in the working directory
    Pace pace;
    std::optional<UtcTime> utc;           // the receiver's UTC at its fourth second
    std::optional<uint64_t> runForPasses; // stop after this much station time
    ControlSpec control;
    std::vector<PanelSetting> panel; // applied in the order given
    std::string burstDir;            // empty: bursts are not written

    static PortSpec DefaultPort();
};

struct ParseOutcome {
    enum class Kind : uint8_t { Run, Help, Version, Error };
    Kind kind = Kind::Run;
    SimulatorOptions options;
    std::string text; // Help: the help text; Version: the line; Error: the line naming the argument
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args); // args[0] is the program

// The pieces, for reuse by the control channel and for tests.
std::optional<PortSpec> ParsePortSpec(const std::string& text);
std::optional<ControlSpec> ParseControlSpec(const std::string& text);
std::optional<Pace> ParsePace(const std::string& text);
std::optional<uint64_t> ParseDurationPasses(const std::string& text);
std::string DescribePace(const Pace& pace);

} // namespace skerry
