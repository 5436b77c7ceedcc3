#include "host/panel/panel_model.h"

#include <algorithm>

namespace skerry {

PanelModel::PanelModel() {
    for (const ControlInfo& info : PanelControls()) {
        ControlState c;
        c.id = info.id;
        // At creation every text is empty but the two slot counters.
        if (info.kind == ControlKind::Label) {
            c.text = info.text;
        }
        controls_.push_back(std::move(c));
    }
}

ControlState* PanelModel::Find(int id) {
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [id](const ControlState& c) { return c.id == id; });
    return it == controls_.end() ? nullptr : &*it;
}

const ControlState* PanelModel::Find(int id) const {
    return const_cast<PanelModel*>(this)->Find(id);
}

void PanelModel::Touch(ControlState& c) {
    c.serial = ++serial_;
}

void PanelModel::SetText(int id, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (ControlState* c = Find(id); c != nullptr && c->text != text) {
        c->text.assign(text);
        Touch(*c);
    }
}

void PanelModel::SetUnsigned(int id, uint32_t value) {
    SetText(id, std::to_string(value));
}

std::string PanelModel::Text(int id) const {
    std::lock_guard lock(mutex_);
    const ControlState* c = Find(id);
    return c != nullptr ? c->text : std::string();
}

void PanelModel::SetChecked(int id, bool checked) {
    std::lock_guard lock(mutex_);
    if (ControlState* c = Find(id); c != nullptr && c->checked != checked) {
        c->checked = checked;
        Touch(*c);
    }
}

bool PanelModel::Checked(int id) const {
    std::lock_guard lock(mutex_);
    const ControlState* c = Find(id);
    return c != nullptr && c->checked;
}

void PanelModel::SetSliderRange(int id, int min, int max) {
    std::lock_guard lock(mutex_);
    if (ControlState* c = Find(id)) {
        c->sliderMin = min;
        c->sliderMax = max;
        c->sliderPos = std::clamp(c->sliderPos, min, std::max(min, max));
        Touch(*c);
    }
}

void PanelModel::SetSliderPos(int id, int pos) {
    std::lock_guard lock(mutex_);
    if (ControlState* c = Find(id)) {
        c->sliderPos = std::clamp(pos, c->sliderMin, std::max(c->sliderMin, c->sliderMax));
        Touch(*c);
    }
}

int PanelModel::SliderPos(int id) const {
    std::lock_guard lock(mutex_);
    const ControlState* c = Find(id);
    return c != nullptr ? c->sliderPos : 0;
}

void PanelModel::ListReset(int id) {
    std::lock_guard lock(mutex_);
    if (ControlState* c = Find(id)) {
        c->lines.clear();
        c->selectedLine = -1;
        Touch(*c);
    }
}

void PanelModel::ListInsert(int id, int position, std::string_view line) {
    std::lock_guard lock(mutex_);
    if (ControlState* c = Find(id)) {
        const auto at = std::clamp<std::ptrdiff_t>(position, 0, std::ssize(c->lines));
        c->lines.insert(c->lines.begin() + at, std::string(line));
        Touch(*c);
    }
}

void PanelModel::ListSelect(int id, int line) {
    std::lock_guard lock(mutex_);
    if (ControlState* c = Find(id)) {
        c->selectedLine = (line >= 0 && line < std::ssize(c->lines)) ? line : -1;
        Touch(*c);
    }
}

std::vector<std::string> PanelModel::ListLines(int id) const {
    std::lock_guard lock(mutex_);
    const ControlState* c = Find(id);
    return c != nullptr ? c->lines : std::vector<std::string>();
}

int PanelModel::ListSelection(int id) const {
    std::lock_guard lock(mutex_);
    const ControlState* c = Find(id);
    return c != nullptr ? c->selectedLine : -1;
}

std::optional<ControlState> PanelModel::State(int id) const {
    std::lock_guard lock(mutex_);
    const ControlState* c = Find(id);
    if (c == nullptr) {
        return std::nullopt;
    }
    return *c;
}

std::vector<ControlState> PanelModel::ChangedSince(uint64_t serial, uint64_t* now) const {
    std::lock_guard lock(mutex_);
    std::vector<ControlState> changed;
    for (const ControlState& c : controls_) {
        if (c.serial > serial) {
            changed.push_back(c);
        }
    }
    if (now != nullptr) {
        *now = serial_;
    }
    return changed;
}

uint64_t PanelModel::Serial() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

} // namespace skerry
