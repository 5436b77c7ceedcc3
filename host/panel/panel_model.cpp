// SPDX-License-Identifier: MIT
#include "host/panel/panel_model.h"

#include <algorithm>

namespace skerry {

PanelModel::PanelModel() {
    index_.fill(-1);
    for (const ControlInfo& info : PanelControls()) {
        ControlState c;
        c.id = info.id;
        // At creation every text is empty but the two slot counters.
        if (info.kind == ControlKind::Label) {
            c.text = info.text;
        }
        if (info.id >= FIRST_ID && info.id < FIRST_ID + ID_SPAN) {
            index_[static_cast<std::size_t>(info.id - FIRST_ID)] =
                static_cast<int16_t>(controls_.size());
        }
        controls_.push_back(std::move(c));
    }
    numbers_ = std::make_unique<std::atomic<uint64_t>[]>(controls_.size());
    checks_ = std::make_unique<std::atomic<bool>[]>(controls_.size());
    numbersTaken_.assign(controls_.size(), 0);
}

int PanelModel::IndexOf(int id) const {
    if (id < FIRST_ID || id >= FIRST_ID + ID_SPAN) {
        return -1;
    }
    return index_[static_cast<std::size_t>(id - FIRST_ID)];
}

ControlState* PanelModel::Find(int id) const {
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &controls_[static_cast<std::size_t>(i)];
}

void PanelModel::Touch(ControlState& c) const {
    c.serial = ++serial_;
}

void PanelModel::TakeNumber(std::size_t i) const {
    const uint64_t word = numbers_[i].load(std::memory_order_acquire);
    if (word == numbersTaken_[i]) {
        return;
    }
    numbersTaken_[i] = word;
    if (word == 0) {
        return;
    }
    std::string text = std::to_string(static_cast<uint32_t>(word));
    if (controls_[i].text != text) {
        controls_[i].text = std::move(text);
        Touch(controls_[i]);
    }
}

void PanelModel::TakeNumbers() const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        TakeNumber(i);
    }
}

void PanelModel::SetText(int id, std::string_view text) {
    std::lock_guard lock(mutex_);
    const int i = IndexOf(id);
    if (i < 0) {
        return;
    }
    // A text written now replaces whatever number was published before it.
    numbers_[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
    numbersTaken_[static_cast<std::size_t>(i)] = 0;
    ControlState& c = controls_[static_cast<std::size_t>(i)];
    if (c.text != text) {
        c.text.assign(text);
        Touch(c);
    }
}

void PanelModel::SetUnsigned(int id, uint32_t value) {
    const int i = IndexOf(id);
    if (i >= 0) {
        numbers_[static_cast<std::size_t>(i)].store(PUBLISHED | value, std::memory_order_release);
    }
}

std::string PanelModel::Text(int id) const {
    std::lock_guard lock(mutex_);
    if (const int i = IndexOf(id); i >= 0) {
        TakeNumber(static_cast<std::size_t>(i));
    }
    const ControlState* c = Find(id);
    return c != nullptr ? c->text : std::string();
}

// A check mark asked for as it stands (the fix, the receivers' power, at every
// sentence) changes nothing and takes no lock; readers see the mark without one.
void PanelModel::SetChecked(int id, bool checked) {
    const int i = IndexOf(id);
    if (i < 0 || checks_[static_cast<std::size_t>(i)].load(std::memory_order_acquire) == checked) {
        return;
    }
    std::lock_guard lock(mutex_);
    ControlState& c = controls_[static_cast<std::size_t>(i)];
    if (c.checked != checked) {
        c.checked = checked;
        checks_[static_cast<std::size_t>(i)].store(checked, std::memory_order_release);
        Touch(c);
    }
}

bool PanelModel::Checked(int id) const {
    const int i = IndexOf(id);
    return i >= 0 && checks_[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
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
    if (const int i = IndexOf(id); i >= 0) {
        TakeNumber(static_cast<std::size_t>(i));
    }
    const ControlState* c = Find(id);
    if (c == nullptr) {
        return std::nullopt;
    }
    return *c;
}

std::vector<ControlState> PanelModel::ChangedSince(uint64_t serial, uint64_t* now) const {
    std::lock_guard lock(mutex_);
    TakeNumbers();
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
    TakeNumbers();
    return serial_;
}

} // namespace skerry
