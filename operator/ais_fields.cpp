// SPDX-License-Identifier: MIT
#include "operator/ais_fields.h"

#include "operator/met_hydro_fields.h"

#include <cstdio>

namespace skerry::op {

namespace {

std::string Number(int64_t v) {
    return std::to_string(v);
}

std::string YesNo(bool v) {
    return v ? "yes" : "no";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

class Layout {
public:
    explicit Layout(const AisBits& bits) : bits_(bits) {}

    // False once the payload is too short for the field: nothing more is added.
    bool Add(std::string name, unsigned width, std::string value) {
        if (full_ || at_ + width > bits_.size()) {
            full_ = true;
            return false;
        }
        fields_.push_back({std::move(name), at_, width, std::move(value)});
        at_ += width;
        return true;
    }
    void AddSpare(unsigned width) {
        if (width != 0) {
            Add("spare", width, Number(BitsUnsigned(bits_, at_, width)));
        }
    }
    // Whatever lies beyond the defined fields.
    void AddRest(const char* name) {
        if (!full_ && at_ < bits_.size()) {
            const auto width = static_cast<unsigned>(bits_.size() - at_);
            fields_.push_back({name, at_, width, Number(width) + " bits"});
            at_ = bits_.size();
        }
    }
    std::size_t At() const { return at_; }
    std::vector<AisField> Take() { return std::move(fields_); }

private:
    const AisBits& bits_;
    std::vector<AisField> fields_;
    std::size_t at_ = 0;
    bool full_ = false;
};

void AddHead(Layout& l, const DecodedMessage& m) {
    l.Add("message ID", 6, Number(m.type));
    l.Add("repeat indicator", 2, Number(m.repeat));
    l.Add("MMSI", 30, Number(m.mmsi));
}

void AddAton(Layout& l, const AisBits& bits, const AtonReport& a) {
    l.Add("type of AtoN", 5, Number(a.aidType) + " (" + AidTypeText(a.aidType) + ")");
    l.Add("name", 120, Quoted(a.name));
    l.Add("position accuracy", 1, a.accuracy ? "1 (high)" : "0 (low)");
    l.Add("longitude", 28, FormatPosition(a.longitude, false));
    l.Add("latitude", 27, FormatPosition(a.latitude, true));
    l.Add("dimension A (to bow)", 9, Number(a.toBow) + " m");
    l.Add("dimension B (to stern)", 9, Number(a.toStern) + " m");
    l.Add("dimension C (to port)", 6, Number(a.toPort) + " m");
    l.Add("dimension D (to starboard)", 6, Number(a.toStarboard) + " m");
    l.Add("type of EPFD", 4, Number(a.epfd) + " (" + EpfdTypeText(a.epfd) + ")");
    l.Add("time stamp", 6, a.second == 60 ? "60 (not available)" : Number(a.second) + " s");
    l.Add("off-position indicator", 1, YesNo(a.offPosition));
    char status[16];
    std::snprintf(status, sizeof status, "0x%02X", a.regional);
    l.Add("AtoN status", 8, status);
    l.Add("RAIM flag", 1, a.raim ? "1 (in use)" : "0 (not in use)");
    l.Add("virtual AtoN flag", 1, a.virtualAid ? "1 (virtual)" : "0 (real)");
    l.Add("assigned mode flag", 1, a.assigned ? "1 (assigned)" : "0 (autonomous)");
    l.AddSpare(1);
    const std::size_t rest = bits.size() > l.At() ? bits.size() - l.At() : 0;
    if (rest >= 6) {
        l.Add("name extension", static_cast<unsigned>(rest / 6 * 6), Quoted(a.nameExtension));
    }
    l.AddRest("spare");
}

void AddMetHydro(Layout& l, const MetHydroReport& h) {
    l.Add("latitude", 24, FormatPosition(h.latitude, true, false));
    l.Add("longitude", 25, FormatPosition(h.longitude, false, false));
    l.Add("UTC day", 5, Number(h.day));
    l.Add("UTC hour", 5, Number(h.hour));
    l.Add("UTC minute", 6, Number(h.minute));
    for (std::size_t i = 0; i < MET_HYDRO_FIELDS.size(); ++i) {
        const MetHydroField& f = MET_HYDRO_FIELDS[i];
        l.Add(f.fileName, f.bits, MetHydroValueText(i, h.values[i]));
    }
    l.AddRest("spare");
}

void AddBinary(Layout& l, const BinaryBroadcast& b) {
    l.AddSpare(2);
    l.Add("DAC", 10, Number(b.dac));
    l.Add("FI", 6, Number(b.fi));
    if (b.metHydro.valid) {
        AddMetHydro(l, b.metHydro);
    } else {
        l.AddRest("application data");
    }
}

} // namespace

std::vector<AisField> MessageFields(const AisBits& bits, const DecodedMessage& message) {
    Layout l(bits);
    AddHead(l, message);
    if (message.aton) {
        AddAton(l, bits, *message.aton);
    } else if (message.binary) {
        AddBinary(l, *message.binary);
    } else {
        l.AddRest("rest of the message");
    }
    return l.Take();
}

std::string FieldBits(const AisBits& bits, const AisField& field) {
    std::string text;
    for (std::size_t i = field.start; i < field.start + field.width && i < bits.size(); ++i) {
        text += bits[i] != 0 ? '1' : '0';
    }
    return text;
}

std::string MetHydroValueText(std::size_t index, int32_t raw) {
    if (index >= MET_HYDRO_FIELDS.size()) {
        return Number(raw);
    }
    const MetHydroField& f = MET_HYDRO_FIELDS[index];
    char text[48];
    if (f.tenths) {
        std::snprintf(text, sizeof text, "%.1f", raw / 10.0 + f.offset);
    } else {
        std::snprintf(text, sizeof text, "%d", raw + f.offset);
    }
    std::string out = text;
    if (*f.unit != 0) {
        out += ' ';
        out += f.unit;
    }
    return out;
}

} // namespace skerry::op
