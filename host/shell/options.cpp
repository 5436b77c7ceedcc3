#include "host/shell/options.h"

#include "host/panel/panel_model.h"
#include "host/port/tcp_listener.h"
#include "host/shell/program_version.h"
#include "kernel/firmware_version.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <string_view>

namespace skerry {

namespace {

constexpr const char* PROGRAM = "skerrylamp-sim";
constexpr uint16_t DEFAULT_TCP_PORT = 10110;
constexpr uint16_t DEFAULT_CONTROL_PORT = 10111;
constexpr double PASSES_PER_SECOND = 100000.0;
// An argument quoted in an error line is cut to this many bytes: enough for
// any real path or spec, short enough that a runaway one keeps the line short.
constexpr std::size_t SHOWN_ARGUMENT_BYTES = 80;

struct OptionText {
    const char* names; // comma separated
    const char* valueName;
    const char* description;
};

constexpr OptionText OPTION_TEXTS[] = {
    {"headless", "", "Run without a window, even where a display exists."},
    {"port", "SPEC",
     "Presentation port: pty (a new pseudo-terminal, its path printed on standard error), "
     "pty:LINK (also a symbolic link LINK to it, removed at exit), tcp[:[HOST:]PORT] (a TCP "
     "server for any number of clients; HOST defaults to 127.0.0.1, PORT to 10110, 0 picks a free "
     "port), stdio, none, or a serial device (/dev/ttyUSB0, COM1) at 38400 baud 8N1. Default: "
#ifdef _WIN32
     "COM1."},
#else
     "pty."},
#endif
    {"eeprom", "PATH",
     "EEPROM image file (created when missing). Default: AT24C16.DAT in the working directory."},
    {"speed", "PACE",
     "realtime (station time follows the wall clock), a factor of station time to wall time "
     "from 0.001 to 1000000 (10: ten times faster, 0.1: ten times slower), or max (as fast as "
     "the host runs). Default: realtime."},
    {"utc", "YYYY-MM-DDTHH:MM:SSZ",
     "UTC that the simulated receiver's clock takes at its fourth second. Default: the host's."},
    {"run-for", "DURATION",
     "Stop after this much station time (90s, 5m, 2h, 7d, 250ms). Default: run until stopped."},
    {"step-every-pass", "",
     "Run every pass of the processor loop one by one instead of counting the passes in which "
     "nothing can happen at once. The station's behaviour is the same; only slower. For "
     "comparison."},
    {"control", "SPEC",
     "Line-based control channel: stdio or tcp:[HOST:]PORT (HOST defaults to 127.0.0.1 and must "
     "be a loopback address unless --control-allow-remote is given; PORT defaults to 10111). "
     "Commands: station INDEX|NAME COMMAND, set ID TEXT, check ID 0|1, slider ID POS, click "
     "ID, get ID, panel, time, speed PACE, air, quit."},
    {"control-allow-remote", "",
     "Let --control listen on an address other hosts can reach (such as 0.0.0.0 or ::). The "
     "channel has no authentication: anyone who can connect drives the panel and can stop the "
     "station with quit."},
    {"panel", "ID=VALUE",
     "Set an operator control before the station starts, over what the start-up itself sets "
     "(edit text, check box 0|1, slider position). May be repeated."},
    {"burst-dir", "DIR",
     "Write every burst the station keys to DIR: discriminator audio (WAV) and a CSV of its "
     "samples and power levels. In a fleet, each station's go to DIR/NAME."},
    {"fleet", "FILE",
     "Run every station the fleet file (TOML) lists, in this one process and on one station "
     "time, without a window: each with its own EEPROM image, presentation port and receiver "
     "position. --port and --eeprom are then the file's. The control channel addresses a station "
     "with station INDEX|NAME before a command."},
    {"threads", "N",
     "Threads that step the stations, 1 to 1024. Default: one per core, never more than there "
     "are stations. The stations and the air do the same whatever the number."},
    {"air", "SPEC",
     "Simulate the VHF link to a shore receiver and serve what it decodes as !AIVDM sentences, "
     "each report led by a \\c: tag block of its station time in UNIX seconds, on a TCP server "
     "tcp:[HOST:]PORT (HOST defaults to 127.0.0.1, PORT to 10112, 0 picks a free port)."},
    {"air-position", "LAT,LON",
     "The shore receiver's position in decimal degrees. Default: the first station's receiver."},
    {"air-log", "FILE",
     "Write one line per burst on the air to FILE: station time, station, channel, minute and "
     "slot, received level, and decoded or why not (collided, lost to noise, not a frame). "
     "Simulates the air even without --air."},
    {"air-noise-floor", "DBM",
     "The shore receiver's noise floor in dBm, from -200 to 0. Default: -120."},
    {"max-clients", "N",
     "Clients each TCP server (presentation port, air port, control channel) takes at once, 1 "
     "to 1000000; one more is told so and closed. Default: 256."},
    {"version", "", "Print the version and exit."},
    {"h,help", "", "Print this help and exit."},
};

QCommandLineOption MakeOption(const OptionText& t) {
    const QStringList names = QString::fromLatin1(t.names).split(',');
    return QCommandLineOption(names, QString::fromLatin1(t.description),
                              QString::fromLatin1(t.valueName));
}

std::string HelpText() {
    std::string text = std::string("Usage: ") + PROGRAM + " [options]\n" +
                       "Simulator of the Skerrylamp-S AIS AtoN station.\n\nOptions:\n";
    for (const OptionText& t : OPTION_TEXTS) {
        std::string left = "  ";
        const QStringList names = QString::fromLatin1(t.names).split(',');
        for (const QString& n : names) {
            left += (n.size() == 1 ? "-" : "--") + n.toStdString() + ", ";
        }
        left.resize(left.size() - 2);
        if (*t.valueName != '\0') {
            left += std::string(" ") + t.valueName;
        }
        text += left + "\n      " + t.description + "\n";
    }
    return text;
}

std::optional<uint32_t> ParseUnsigned(std::string_view text, uint32_t max) {
    if (text.empty()) {
        return std::nullopt;
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParsePositive(std::string_view text) {
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value <= 0) {
        return std::nullopt;
    }
    return value;
}

// A finite decimal number, signed or not.
std::optional<double> ParseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool ValidHost(const std::string& host) {
    return host == "localhost" || !QHostAddress(QString::fromStdString(host)).isNull();
}

// "[HOST:]PORT" with an empty PORT meaning defaultPort; IPv6 hosts in brackets.
bool ParseHostPort(std::string_view text, uint16_t defaultPort, std::string& host, uint16_t& port) {
    const auto colon = text.rfind(':');
    std::string_view portText = text;
    if (colon != std::string_view::npos) {
        std::string_view hostText = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (hostText.size() >= 2 && hostText.front() == '[' && hostText.back() == ']') {
            hostText = hostText.substr(1, hostText.size() - 2);
        }
        host = std::string(hostText);
        if (!ValidHost(host)) {
            return false;
        }
    }
    if (portText.empty()) {
        port = defaultPort;
        return true;
    }
    const auto value = ParseUnsigned(portText, 65535);
    if (!value) {
        return false;
    }
    port = static_cast<uint16_t>(*value);
    return true;
}

bool LooksLikeDevice(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    if (text.front() == '/' || text.rfind("\\\\.\\", 0) == 0) {
        return true;
    }
    if (text.size() > 3 && (text[0] == 'C' || text[0] == 'c') &&
        (text[1] == 'O' || text[1] == 'o') && (text[2] == 'M' || text[2] == 'm')) {
        return ParseUnsigned(std::string_view(text).substr(3), 255).has_value();
    }
    return false;
}

std::optional<PanelSetting> ParsePanelSetting(const std::string& text, std::string& why) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        why = "expected ID=VALUE";
        return std::nullopt;
    }
    const auto id = ParseUnsigned(std::string_view(text).substr(0, eq), 99999);
    const ControlInfo* info = id ? FindControl(static_cast<int>(*id)) : nullptr;
    if (info == nullptr) {
        why = "unknown control id";
        return std::nullopt;
    }
    PanelSetting setting{static_cast<int>(*id), text.substr(eq + 1)};
    switch (info->kind) {
    case ControlKind::Edit:
        return setting;
    case ControlKind::CheckBox:
        if (setting.value == "0" || setting.value == "1") {
            return setting;
        }
        why = "a check box takes 0 or 1";
        return std::nullopt;
    case ControlKind::Slider:
        if (ParseUnsigned(setting.value, 100000)) {
            return setting;
        }
        why = "a slider takes a position";
        return std::nullopt;
    default:
        why = "not an operator control";
        return std::nullopt;
    }
}

ParseOutcome Error(std::string line) {
    ParseOutcome out;
    out.kind = ParseOutcome::Kind::Error;
    out.text = std::string(PROGRAM) + ": " + std::move(line);
    return out;
}

// Control characters as \xNN, so that a quoted argument never breaks the line.
std::string Printable(std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// An argument as an error line quotes it: whole when short, otherwise its
// first bytes (never half a UTF-8 character) and its length.
std::string Quoted(const std::string& argument) {
    if (argument.size() <= SHOWN_ARGUMENT_BYTES) {
        return "'" + Printable(argument) + "'";
    }
    std::size_t cut = SHOWN_ARGUMENT_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(argument[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return "'" + Printable(std::string_view(argument).substr(0, cut)) + "...' (" +
           std::to_string(argument.size()) + " bytes)";
}

std::string BadValue(const char* option, const std::string& value, const std::string& why = {}) {
    std::string line = std::string("bad value for --") + option + ": " + Quoted(value);
    if (!why.empty()) {
        line += " (" + why + ")";
    }
    return line;
}

// The air's options, checked; "" or the error line.
std::string ParseAirOptions(const QCommandLineParser& parser, AirOptions& air) {
    const auto all = [&](const char* name) {
        std::vector<std::string> out;
        for (const QString& v : parser.values(name)) {
            out.push_back(v.toStdString());
        }
        return out;
    };
    for (const std::string& v : all("air")) {
        air.port = ParseAirSpec(v);
        if (!air.port) {
            return BadValue("air", v, "tcp:[HOST:]PORT");
        }
        air.on = true;
    }
    for (const std::string& v : all("air-position")) {
        const auto position = ParsePosition(v);
        if (!position) {
            return BadValue("air-position", v,
                            "LAT,LON in decimal degrees, -90 to 90 and -180 to 180");
        }
        air.latitude = position->first;
        air.longitude = position->second;
    }
    for (const std::string& v : all("air-log")) {
        if (v.empty()) {
            return BadValue("air-log", v, "empty path");
        }
        air.logPath = v;
        air.on = true;
    }
    for (const std::string& v : all("air-noise-floor")) {
        const auto dbm = ParseNumber(v);
        if (!dbm || *dbm < -200 || *dbm > 0) {
            return BadValue("air-noise-floor", v, "dBm from -200 to 0");
        }
        air.noiseFloorDbm = *dbm;
    }
    return {};
}

// Two parts of one run that would claim the same listener or line.
std::string PortClash(const SimulatorOptions& o) {
    std::vector<std::pair<std::string, PortSpec>> ports;
    if (o.fleet) {
        for (const FleetStationSpec& s : o.fleet->stations) {
            ports.emplace_back("station " + s.name, s.port);
        }
    } else {
        ports.emplace_back("--port", o.port);
    }
    for (const auto& [who, port] : ports) {
        if (o.air.port && PortClaim(port) && PortClaim(port) == PortClaim(*o.air.port)) {
            return "the air and " + who + " are both on tcp:" + o.air.port->host + ":" +
                   std::to_string(o.air.port->port);
        }
        if (o.control.kind == ControlSpec::Kind::Stdio && port.kind == PortSpec::Kind::Stdio) {
            return BadValue("control", "stdio",
                            "standard input already carries " +
                                (o.fleet ? who + "'s port" : "--port stdio"));
        }
        if (o.control.kind == ControlSpec::Kind::Tcp && port.kind == PortSpec::Kind::Tcp &&
            port.port != 0 && port.port == o.control.port && port.host == o.control.host) {
            return "the control channel and " + who + " are both on tcp:" + port.host + ":" +
                   std::to_string(port.port);
        }
    }
    return {};
}

} // namespace

PortSpec SimulatorOptions::DefaultPort() {
#ifdef _WIN32
    return PortSpec{PortSpec::Kind::Device, "COM1"};
#else
    return PortSpec{};
#endif
}

std::optional<PortSpec> ParsePortSpec(const std::string& text) {
    PortSpec spec;
    if (text == "pty") {
        spec.kind = PortSpec::Kind::Pty;
        return spec;
    }
    if (text == "tcp") {
        spec.kind = PortSpec::Kind::Tcp;
        spec.port = DEFAULT_TCP_PORT;
        return spec;
    }
    if (text.rfind("pty:", 0) == 0) {
        spec.kind = PortSpec::Kind::Pty;
        spec.path = text.substr(4);
        return spec.path.empty() ? std::nullopt : std::optional(spec);
    }
    if (text.rfind("tcp:", 0) == 0) {
        spec.kind = PortSpec::Kind::Tcp;
        if (!ParseHostPort(std::string_view(text).substr(4), DEFAULT_TCP_PORT, spec.host,
                           spec.port)) {
            return std::nullopt;
        }
        return spec;
    }
    if (text == "stdio" || text == "none") {
        spec.kind = text == "stdio" ? PortSpec::Kind::Stdio : PortSpec::Kind::None;
        return spec;
    }
    if (LooksLikeDevice(text)) {
        spec.kind = PortSpec::Kind::Device;
        spec.path = text;
        return spec;
    }
    return std::nullopt;
}

std::optional<ControlSpec> ParseControlSpec(const std::string& text) {
    ControlSpec spec;
    if (text == "stdio") {
        spec.kind = ControlSpec::Kind::Stdio;
        return spec;
    }
    if (text.rfind("tcp:", 0) == 0) {
        spec.kind = ControlSpec::Kind::Tcp;
        if (!ParseHostPort(std::string_view(text).substr(4), DEFAULT_CONTROL_PORT, spec.host,
                           spec.port)) {
            return std::nullopt;
        }
        return spec;
    }
    return std::nullopt;
}

std::optional<Pace> ParsePace(const std::string& text) {
    if (text == "realtime") {
        return Pace::Realtime();
    }
    if (text == "max") {
        return Pace::Max();
    }
    const auto factor = ParsePositive(text);
    if (!factor || *factor < MIN_PACE_FACTOR || *factor > MAX_PACE_FACTOR) {
        return std::nullopt;
    }
    return Pace::Factor(*factor);
}

std::optional<uint64_t> ParseDurationPasses(const std::string& text) {
    struct Unit {
        const char* suffix;
        double seconds;
    };
    constexpr Unit UNITS[] = {
        {"ms", 0.001}, {"s", 1.0}, {"m", 60.0}, {"h", 3600.0}, {"d", 86400.0}};
    for (const Unit& u : UNITS) {
        const std::string_view suffix(u.suffix);
        if (text.size() <= suffix.size() ||
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const auto number =
            ParsePositive(std::string_view(text).substr(0, text.size() - suffix.size()));
        if (!number) {
            return std::nullopt;
        }
        const double passes = std::round(*number * u.seconds * PASSES_PER_SECOND);
        // Ten thousand years of station time is plenty, and far from overflow.
        if (passes < 1 || passes > 3.2e16) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(passes);
    }
    return std::nullopt;
}

std::optional<PortSpec> ParseAirSpec(const std::string& text) {
    PortSpec spec;
    spec.kind = PortSpec::Kind::Tcp;
    spec.port = DEFAULT_AIR_PORT;
    if (text == "tcp") {
        return spec;
    }
    if (text.rfind("tcp:", 0) != 0 ||
        !ParseHostPort(std::string_view(text).substr(4), DEFAULT_AIR_PORT, spec.host, spec.port)) {
        return std::nullopt;
    }
    return spec;
}

std::optional<std::pair<double, double>> ParsePosition(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    const auto lat = ParseNumber(std::string_view(text).substr(0, comma));
    const auto lon = ParseNumber(std::string_view(text).substr(comma + 1));
    if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) {
        return std::nullopt;
    }
    return std::pair{*lat, *lon};
}

std::string DescribePace(const Pace& pace) {
    switch (pace.mode) {
    case Pace::Mode::Realtime:
        return "realtime";
    case Pace::Mode::Max:
        return "max";
    case Pace::Mode::Factor:
        break;
    }
    // As "%g" would print it, but with a decimal point in every locale.
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text - 1, pace.factor, std::chars_format::general, 6);
    *result.ptr = '\0';
    return std::string(text) + "x";
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionText& t : OPTION_TEXTS) {
        parser.addOption(MakeOption(t));
    }
    QStringList list;
    for (const std::string& a : args) {
        list << QString::fromLocal8Bit(a.c_str());
    }
    if (list.isEmpty()) {
        list << PROGRAM;
    }
    if (!parser.parse(list)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            return Error("unknown option " + Quoted(unknown.front().toStdString()));
        }
        return Error(parser.errorText().toStdString());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Error("unexpected argument " +
                     Quoted(parser.positionalArguments().front().toStdString()));
    }
    ParseOutcome out;
    if (parser.isSet("help")) {
        out.kind = ParseOutcome::Kind::Help;
        out.text = HelpText();
        return out;
    }
    if (parser.isSet("version")) {
        out.kind = ParseOutcome::Kind::Version;
        out.text = std::string(PROGRAM) + " " + PROGRAM_VERSION + " (station firmware " +
                   std::string(FIRMWARE_VERSION) + ")\n";
        return out;
    }
    SimulatorOptions& o = out.options;
    const auto value = [&](const char* name) { return parser.value(name).toStdString(); };
    // Each occurrence in the order given: a bad one is refused wherever it
    // stands, and the last one takes effect.
    const auto values = [&](const char* name) {
        std::vector<std::string> all;
        for (const QString& v : parser.values(name)) {
            all.push_back(v.toStdString());
        }
        return all;
    };
    o.headless = parser.isSet("headless");
    for (const std::string& v : values("port")) {
        const auto spec = ParsePortSpec(v);
        if (!spec) {
            return Error(BadValue("port", v));
        }
        o.port = *spec;
    }
    for (const std::string& v : values("eeprom")) {
        if (v.empty()) {
            return Error(BadValue("eeprom", v, "empty path"));
        }
        o.eepromPath = v;
    }
    for (const std::string& v : values("speed")) {
        const auto pace = ParsePace(v);
        if (!pace) {
            return Error(BadValue("speed", v, "realtime, max or a factor from 0.001 to 1000000"));
        }
        o.pace = *pace;
    }
    for (const std::string& v : values("utc")) {
        o.utc = ParseUtc(v.c_str());
        if (!o.utc) {
            return Error(BadValue("utc", v));
        }
    }
    for (const std::string& v : values("run-for")) {
        o.runForPasses = ParseDurationPasses(v);
        if (!o.runForPasses) {
            return Error(BadValue("run-for", v));
        }
    }
    o.stepEveryPass = parser.isSet("step-every-pass");
    if (parser.isSet("control")) {
        const auto spec = ParseControlSpec(value("control"));
        if (!spec) {
            return Error(BadValue("control", value("control")));
        }
        o.control = *spec;
    }
    o.control.allowRemote = parser.isSet("control-allow-remote");
    if (o.control.kind == ControlSpec::Kind::Tcp && !o.control.allowRemote &&
        !IsLoopbackAddress(o.control.host)) {
        return Error(BadValue("control", value("control"),
                              "not a loopback address; --control-allow-remote opens the panel and "
                              "quit to other hosts"));
    }
    for (const std::string& v : values("panel")) {
        std::string why;
        const auto setting = ParsePanelSetting(v, why);
        if (!setting) {
            return Error(BadValue("panel", v, why));
        }
        o.panel.push_back(*setting);
    }
    for (const std::string& v : values("burst-dir")) {
        if (v.empty()) {
            return Error(BadValue("burst-dir", v, "empty path"));
        }
        o.burstDir = v;
    }
    for (const std::string& v : values("threads")) {
        const auto n = ParseUnsigned(v, MAX_THREADS);
        if (!n || *n == 0) {
            return Error(BadValue("threads", v, "a number from 1 to 1024"));
        }
        o.threads = *n;
    }
    for (const std::string& v : values("max-clients")) {
        const auto n = ParseUnsigned(v, MAX_CLIENTS_LIMIT);
        if (!n || *n == 0) {
            return Error(BadValue("max-clients", v, "a number from 1 to 1000000"));
        }
        o.maxClients = *n;
    }
    if (const auto air = ParseAirOptions(parser, o.air); !air.empty()) {
        return Error(air);
    }
    for (const std::string& v : values("fleet")) {
        if (parser.isSet("port") || parser.isSet("eeprom")) {
            return Error(BadValue("fleet", v,
                                  std::string("--") + (parser.isSet("port") ? "port" : "eeprom") +
                                      " is each station's own in a fleet file"));
        }
        FleetParse fleet = LoadFleetFile(v);
        if (!fleet.fleet) {
            return Error(fleet.error);
        }
        o.fleet = std::move(fleet.fleet);
    }
    if (const std::string clash = PortClash(o); !clash.empty()) {
        return Error(clash);
    }
    return out;
}

} // namespace skerry
