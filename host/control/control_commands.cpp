// The control channel's commands: one line in, its reply lines out. Kept apart
// from the channel's transports so that it builds and runs without sockets.
#include "host/control/control_channel.h"

#include "host/devices/epfd_sim.h"
#include "host/panel/panel_command.h"
#include "host/panel/panel_model.h"

#include <charconv>
#include <cstdio>

namespace skerry {

namespace {

struct KindName {
    ControlKind kind;
    const char* name;
};

constexpr KindName KIND_NAMES[] = {
    {ControlKind::Label, "label"},       {ControlKind::Edit, "edit"},
    {ControlKind::CheckBox, "checkbox"}, {ControlKind::Indicator, "indicator"},
    {ControlKind::Selector, "selector"}, {ControlKind::Button, "button"},
    {ControlKind::Slider, "slider"},     {ControlKind::List, "list"},
};

const char* KindText(ControlKind kind) {
    for (const KindName& k : KIND_NAMES) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "control";
}

// Keeps a control's text on one reply line.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string_view NextWord(std::string_view& rest) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string Error(std::string_view why) {
    return "error: " + std::string(why);
}

// The control named by the word, or the reason there is none.
const ControlInfo* LookUp(std::string_view word, std::string& error) {
    const auto id = ParseInt(word);
    const ControlInfo* info = id ? FindControl(*id) : nullptr;
    if (info == nullptr) {
        error = Error("unknown control '" + Escape(word) + "'");
    }
    return info;
}

bool IsDisplay(ControlKind kind) {
    return kind == ControlKind::Label || kind == ControlKind::Indicator ||
           kind == ControlKind::List;
}

// The reply when the control's kind does not take the command.
std::string WrongKind(const ControlInfo& info, const char* command) {
    if (IsDisplay(info.kind)) {
        return Error("control " + std::to_string(info.id) + " is display-only");
    }
    return Error(std::string(command) + " does not apply to control " + std::to_string(info.id) +
                 " (" + KindText(info.kind) + ")");
}

std::string DoSet(const ControlTarget& t, const ControlInfo& info, std::string_view text) {
    if (info.kind != ControlKind::Edit) {
        return WrongKind(info, "set");
    }
    t.panel.SetText(info.id, text);
    return "ok " + std::to_string(info.id);
}

std::string DoCheck(const ControlTarget& t, const ControlInfo& info, std::string_view value) {
    if (info.kind != ControlKind::CheckBox) {
        return WrongKind(info, "check");
    }
    if (value != "0" && value != "1") {
        return Error("check takes 0 or 1");
    }
    t.panel.SetChecked(info.id, value == "1");
    return "ok " + std::to_string(info.id) + " " + std::string(value);
}

std::string DoSlider(const ControlTarget& t, const ControlInfo& info, std::string_view value) {
    if (info.kind != ControlKind::Slider) {
        return WrongKind(info, "slider");
    }
    const auto pos = ParseInt(value);
    if (!pos) {
        return Error("slider takes a position");
    }
    t.panel.SetSliderPos(info.id, *pos);
    t.epfd.EpfdSimOnSlider(info.id);
    return "ok " + std::to_string(info.id) + " " + std::to_string(t.panel.SliderPos(info.id));
}

std::string DoClick(const ControlTarget& t, const ControlInfo& info) {
    if (info.kind != ControlKind::Button && info.kind != ControlKind::Selector) {
        return WrongKind(info, "click");
    }
    if (!PanelCommand(t.inbox, t.panel, info.id)) {
        return Error("control " + std::to_string(info.id) + " ignored the click");
    }
    return "ok " + std::to_string(info.id);
}

std::string DoTime(const ControlTarget& t) {
    const StationTime now = t.time();
    char text[160];
    std::snprintf(text, sizeof text,
                  "ok passes=%llu seconds=%.5f pace=%s mode=%u minute=%u slot=%u",
                  static_cast<unsigned long long>(now.passes), now.Seconds(), t.pace().c_str(),
                  static_cast<unsigned>(now.mode), static_cast<unsigned>(now.minute),
                  static_cast<unsigned>(now.slot));
    return text;
}

} // namespace

std::string DescribeControl(const PanelModel& panel, int id) {
    const ControlInfo* info = FindControl(id);
    const auto state = panel.State(id);
    if (info == nullptr || !state) {
        return std::to_string(id) + " unknown";
    }
    std::string out = std::to_string(id) + " " + KindText(info->kind) + " ";
    switch (info->kind) {
    case ControlKind::CheckBox:
    case ControlKind::Indicator:
    case ControlKind::Selector:
        return out + (state->checked ? "1" : "0");
    case ControlKind::Slider:
        return out + std::to_string(state->sliderPos) + " " + std::to_string(state->sliderMin) +
               " " + std::to_string(state->sliderMax);
    case ControlKind::List: {
        const int sel = state->selectedLine;
        const bool valid = sel >= 0 && static_cast<std::size_t>(sel) < state->lines.size();
        return out + std::to_string(sel) + " " +
               (valid ? Escape(state->lines[static_cast<std::size_t>(sel)]) : "");
    }
    case ControlKind::Button:
        return out + info->text;
    case ControlKind::Label:
    case ControlKind::Edit:
        break;
    }
    return out + Escape(state->text);
}

std::vector<std::string> ExecuteControlCommand(const ControlTarget& t, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    std::string_view rest = line;
    const std::string_view command = NextWord(rest);
    if (command.empty()) {
        return {};
    }
    if (command == "panel") {
        std::vector<std::string> lines;
        for (const ControlInfo& info : PanelControls()) {
            lines.push_back("ok " + DescribeControl(t.panel, info.id));
        }
        lines.push_back("ok panel " + std::to_string(PanelControls().size()));
        return lines;
    }
    if (command == "time") {
        return {DoTime(t)};
    }
    if (command == "quit") {
        t.quit();
        return {"ok quit"};
    }
    const bool known = command == "set" || command == "check" || command == "slider" ||
                       command == "click" || command == "get";
    if (!known) {
        return {Error("unknown command '" + Escape(command) + "'")};
    }
    std::string error;
    const std::string_view idWord = NextWord(rest);
    const ControlInfo* info = LookUp(idWord, error);
    if (info == nullptr) {
        return {error};
    }
    if (command == "get") {
        return {"ok " + DescribeControl(t.panel, info->id)};
    }
    if (command == "set") {
        return {DoSet(t, *info, rest)}; // the text is the rest of the line, blanks included
    }
    if (command == "click") {
        return {DoClick(t, *info)};
    }
    const std::string_view value = NextWord(rest);
    return {command == "check" ? DoCheck(t, *info, value) : DoSlider(t, *info, value)};
}

} // namespace skerry
