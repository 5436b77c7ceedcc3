#include "host/shell/fleet_file.h"

#include "host/shell/options.h"

#include <toml++/toml.h>

#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

namespace skerry {

namespace {

constexpr std::size_t MAX_STATIONS = 100000;
const std::set<std::string_view> STATION_KEYS = {"name",      "eeprom", "port",   "latitude",
                                                 "longitude", "fix",    "config", "tx_power_w"};

std::string Where(const std::filesystem::path& file, const toml::source_region& at) {
    std::ostringstream s;
    s << file.string();
    if (at.begin.line != 0) {
        s << ':' << at.begin.line << ':' << at.begin.column;
    }
    return s.str();
}

class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : file_(file) {}

    bool Fail(const toml::node& at, const std::string& station, const std::string& message) {
        if (error_.empty()) {
            error_ = Where(file_, at.source()) + ": " +
                     (station.empty() ? "" : "station \"" + station + "\": ") + message;
        }
        return false;
    }
    const std::string& error() const { return error_; }

    std::optional<std::string> Text(const toml::table& t, std::string_view key,
                                    const std::string& station, bool required) {
        const toml::node* n = t.get(key);
        if (n == nullptr) {
            if (required) {
                Fail(t, station, std::string(key) + ": missing");
            }
            return std::nullopt;
        }
        const auto* s = n->as_string();
        if (s == nullptr || s->get().empty()) {
            Fail(*n, station, std::string(key) + ": must be a non-empty string");
            return std::nullopt;
        }
        return s->get();
    }

    std::optional<double> Number(const toml::table& t, std::string_view key,
                                 const std::string& station, double low, double high,
                                 std::optional<double> fallback) {
        const toml::node* n = t.get(key);
        if (n == nullptr) {
            if (!fallback) {
                Fail(t, station, std::string(key) + ": missing");
            }
            return fallback;
        }
        const auto v = n->value<double>();
        if (!v || !(*v >= low && *v <= high)) {
            std::ostringstream m;
            m << key << ": ";
            if (v) {
                m << *v << " is outside " << low << " to " << high;
            } else {
                m << "must be a number from " << low << " to " << high;
            }
            Fail(*n, station, m.str());
            return std::nullopt;
        }
        return v;
    }

    std::optional<bool> Flag(const toml::table& t, std::string_view key, const std::string& station,
                             bool fallback) {
        const toml::node* n = t.get(key);
        if (n == nullptr) {
            return fallback;
        }
        if (!n->is_boolean()) {
            Fail(*n, station, std::string(key) + ": must be true or false");
            return std::nullopt;
        }
        return n->value<bool>();
    }

private:
    std::filesystem::path file_;
    std::string error_;
};

bool ValidName(const std::string& name) {
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return !name.empty() && name.size() <= 64;
}

// The control channel takes a number after `station` as an index.
bool AllDigits(const std::string& name) {
    return name.find_first_not_of("0123456789") == std::string::npos;
}

// The receiver's degree sliders hold whole degrees with the sign on them, so
// a position less than a degree south or west of zero reads as north or east.
bool SliderCanSet(double degrees) {
    return !(degrees < 0.0 && degrees > -1.0);
}

} // namespace

std::optional<std::string> PortClaim(const PortSpec& p) {
    switch (p.kind) {
    case PortSpec::Kind::Tcp:
        return p.port == 0 ? std::nullopt
                           : std::optional("tcp:" + p.host + ":" + std::to_string(p.port));
    case PortSpec::Kind::Device:
        return "device:" + p.path;
    case PortSpec::Kind::Pty:
        return p.path.empty() ? std::nullopt : std::optional("pty:" + p.path);
    case PortSpec::Kind::Stdio:
        return std::string("stdio");
    case PortSpec::Kind::None:
        return std::nullopt;
    }
    return std::nullopt;
}

FleetParse ParseFleet(std::string_view text, const std::filesystem::path& path) {
    FleetParse out;
    toml::table root;
    try {
        root = toml::parse(text, path.string());
    } catch (const toml::parse_error& e) {
        out.error = Where(path, e.source()) + ": " + std::string(e.description());
        return out;
    }
    Reader r(path);
    const std::filesystem::path base = path.parent_path();
    const auto resolve = [&](const std::string& p) {
        const std::filesystem::path q(p);
        return std::filesystem::weakly_canonical(q.is_absolute() ? q : base / q);
    };
    for (const auto& [key, node] : root) {
        if (key != "station" && key != "tx_power_w") {
            r.Fail(node, "", "unknown key \"" + std::string(key.str()) + "\"");
        }
    }
    const auto power = r.Number(root, "tx_power_w", "", 0.001, 1000.0, DEFAULT_FLEET_TX_POWER_W);
    const toml::array* list = root["station"].as_array();
    if (r.error().empty() && (list == nullptr || list->empty())) {
        r.Fail(root, "", "no [[station]] tables");
    }
    FleetSpec fleet;
    std::set<std::string> names;
    std::set<std::filesystem::path> images;
    std::set<std::string> ports;
    for (std::size_t i = 0; r.error().empty() && list != nullptr && i < list->size(); ++i) {
        const toml::table* t = (*list)[i].as_table();
        if (t == nullptr) {
            r.Fail((*list)[i], "", "station " + std::to_string(i + 1) + " is not a table");
            break;
        }
        if (i >= MAX_STATIONS) {
            r.Fail(*t, "", "more than " + std::to_string(MAX_STATIONS) + " stations");
            break;
        }
        FleetStationSpec s;
        const auto name = r.Text(*t, "name", "#" + std::to_string(i + 1), true);
        if (!name) {
            break;
        }
        s.name = *name;
        if (!ValidName(s.name)) {
            r.Fail(*t->get("name"), "",
                   "name \"" + s.name.substr(0, 64) +
                       "\": use 1 to 64 letters, digits, '-', '_' or '.'");
            break;
        }
        if (AllDigits(s.name)) {
            r.Fail(*t->get("name"), "",
                   "name \"" + s.name +
                       "\": a name of digits only would read as a station's index");
            break;
        }
        if (!names.insert(s.name).second) {
            r.Fail(*t->get("name"), s.name, "name: used by an earlier station");
            break;
        }
        for (const auto& [key, node] : *t) {
            if (!STATION_KEYS.contains(key.str())) {
                r.Fail(node, s.name, "unknown key \"" + std::string(key.str()) + "\"");
            }
        }
        const auto eeprom = r.Text(*t, "eeprom", s.name, true);
        const auto port = r.Text(*t, "port", s.name, true);
        const auto lat = r.Number(*t, "latitude", s.name, -90.0, 90.0, std::nullopt);
        const auto lon = r.Number(*t, "longitude", s.name, -180.0, 180.0, std::nullopt);
        const auto fix = r.Flag(*t, "fix", s.name, true);
        const auto config = r.Text(*t, "config", s.name, false);
        const auto own = r.Number(*t, "tx_power_w", s.name, 0.001, 1000.0, power.value_or(0));
        if (!r.error().empty() || !eeprom || !port || !lat || !lon || !fix || !own) {
            break;
        }
        for (const auto& [key, value, side] :
             {std::tuple{"latitude", *lat, "north"}, std::tuple{"longitude", *lon, "east"}}) {
            if (!SliderCanSet(value)) {
                std::ostringstream m;
                m << key << ": " << value << " cannot be set: the simulated receiver reads "
                  << "every " << key << " between 0 and -1 degrees as " << side;
                r.Fail(*t->get(key), s.name, m.str());
            }
        }
        if (!r.error().empty()) {
            break;
        }
        s.eeprom = resolve(*eeprom);
        if (!images.insert(s.eeprom).second) {
            r.Fail(*t->get("eeprom"), s.name,
                   "eeprom: " + s.eeprom.string() + " is an earlier station's image");
            break;
        }
        const auto spec = ParsePortSpec(*port);
        if (!spec) {
            r.Fail(*t->get("port"), s.name, "port: \"" + port->substr(0, 80) + "\" is not a port");
            break;
        }
        s.port = *spec;
        if (const auto id = PortClaim(s.port); id && !ports.insert(*id).second) {
            r.Fail(*t->get("port"), s.name, "port: " + *port + " is an earlier station's port");
            break;
        }
        s.latitude = *lat;
        s.longitude = *lon;
        s.fix = *fix;
        if (config) {
            s.config = resolve(*config);
        }
        s.txPowerW = *own;
        fleet.stations.push_back(std::move(s));
    }
    if (!r.error().empty()) {
        out.error = r.error();
        return out;
    }
    out.fleet = std::move(fleet);
    return out;
}

FleetParse LoadFleetFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {std::nullopt, path.string() + ": cannot be read"};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseFleet(text.str(), path);
}

} // namespace skerry
