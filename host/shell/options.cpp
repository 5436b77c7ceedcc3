#include "host/shell/options.h"

#include "host/panel/panel_model.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace skerry {

namespace {

constexpr const char* PROGRAM = "skerrylamp-sim";
constexpr uint16_t DEFAULT_TCP_PORT = 10110;
constexpr uint16_t DEFAULT_CONTROL_PORT = 10111;
constexpr double MAX_FACTOR = 1e6;
constexpr double PASSES_PER_SECOND = 100000.0;

struct OptionText {
    const char* names; // comma separated
    const char* valueName;
    const char* description;
};

constexpr OptionText OPTION_TEXTS[] = {
    {"headless", "", "Run without a window, even where a display exists."},
    {"port", "SPEC",
     "Presentation port: pty (a new pseudo-terminal, its path printed on standard error), "
     "pty:LINK (also a symbolic link LINK to it, removed at exit), tcp:[HOST:]PORT (a TCP server "
     "for any number of clients; HOST defaults to 127.0.0.1, PORT to 10110, 0 picks a free "
     "port), stdio, none, or a serial device (/dev/ttyUSB0, COM1) at 38400 baud 8N1. Default: "
#ifdef _WIN32
     "COM1."},
#else
     "pty."},
#endif
    {"eeprom", "PATH", "EEPROM image file (created when missing). Default: AT24C16.DAT."},
    {"speed", "PACE",
     "realtime (station time follows the wall clock), a factor such as 10, or max."},
    {"utc", "YYYY-MM-DDTHH:MM:SSZ",
     "UTC that the simulated receiver's clock takes at its fourth second. Default: the host's."},
    {"run-for", "DURATION", "Stop after this much station time (90s, 5m, 2h, 7d, 250ms)."},
    {"step-every-pass", "",
     "Run every pass of the processor loop one by one instead of counting the passes in which "
     "nothing can happen at once. The station's behaviour is the same; only slower. For "
     "comparison."},
    {"control", "SPEC",
     "Line-based control channel: stdio or tcp:[HOST:]PORT (loopback unless HOST is named; "
     "PORT defaults to 10111). Commands: set ID TEXT, check ID 0|1, slider ID POS, click ID, "
     "get ID, panel, time, quit."},
    {"panel", "ID=VALUE",
     "Set an operator control before the station starts (edit text, check box 0|1, slider "
     "position). May be repeated."},
    {"burst-dir", "DIR",
     "Write every burst the station keys to DIR: discriminator audio (WAV) and a CSV of its "
     "samples and power levels."},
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

std::string BadValue(const char* option, const std::string& value, const std::string& why = {}) {
    std::string line = std::string("bad value for --") + option + ": '" + value + "'";
    if (!why.empty()) {
        line += " (" + why + ")";
    }
    return line;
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
    if (!factor || *factor > MAX_FACTOR) {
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

std::string DescribePace(const Pace& pace) {
    switch (pace.mode) {
    case Pace::Mode::Realtime:
        return "realtime";
    case Pace::Mode::Max:
        return "max";
    case Pace::Mode::Factor:
        break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%gx", pace.factor);
    return text;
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
        return Error(parser.errorText().toStdString());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Error("unexpected argument '" + parser.positionalArguments().front().toStdString() +
                     "'");
    }
    ParseOutcome out;
    if (parser.isSet("help")) {
        out.kind = ParseOutcome::Kind::Help;
        out.text = HelpText();
        return out;
    }
    if (parser.isSet("version")) {
        out.kind = ParseOutcome::Kind::Version;
        out.text = std::string(PROGRAM) + " 2.1.0 (station firmware Skerrylamp-S V2.0.4)\n";
        return out;
    }
    SimulatorOptions& o = out.options;
    const auto value = [&](const char* name) { return parser.value(name).toStdString(); };
    o.headless = parser.isSet("headless");
    if (parser.isSet("port")) {
        const auto spec = ParsePortSpec(value("port"));
        if (!spec) {
            return Error(BadValue("port", value("port")));
        }
        o.port = *spec;
    }
    if (parser.isSet("eeprom")) {
        o.eepromPath = value("eeprom");
        if (o.eepromPath.empty()) {
            return Error(BadValue("eeprom", o.eepromPath, "empty path"));
        }
    }
    if (parser.isSet("speed")) {
        const auto pace = ParsePace(value("speed"));
        if (!pace) {
            return Error(BadValue("speed", value("speed")));
        }
        o.pace = *pace;
    }
    if (parser.isSet("utc")) {
        const std::string text = value("utc");
        o.utc = ParseUtc(text.c_str());
        if (!o.utc) {
            return Error(BadValue("utc", text));
        }
    }
    if (parser.isSet("run-for")) {
        o.runForPasses = ParseDurationPasses(value("run-for"));
        if (!o.runForPasses) {
            return Error(BadValue("run-for", value("run-for")));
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
    if (o.control.kind == ControlSpec::Kind::Stdio && o.port.kind == PortSpec::Kind::Stdio) {
        return Error(BadValue("control", "stdio", "standard input already carries --port stdio"));
    }
    for (const QString& v : parser.values("panel")) {
        std::string why;
        const auto setting = ParsePanelSetting(v.toStdString(), why);
        if (!setting) {
            return Error(BadValue("panel", v.toStdString(), why));
        }
        o.panel.push_back(*setting);
    }
    if (parser.isSet("burst-dir")) {
        o.burstDir = value("burst-dir");
        if (o.burstDir.empty()) {
            return Error(BadValue("burst-dir", o.burstDir, "empty path"));
        }
    }
    return out;
}

} // namespace skerry
