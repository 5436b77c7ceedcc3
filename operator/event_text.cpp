// SPDX-License-Identifier: MIT
#include "operator/event_text.h"
#include "operator/nmea.h"

#include <cstdio>

namespace skerry::op {

namespace {

constexpr uint8_t CONDITION_INTERROGATION = 9;

std::string ChannelText(uint8_t input) {
    const int channel = input & 0x0F;
    if (channel >= 1 && channel <= 4) {
        return "A" + std::to_string(channel);
    }
    if (channel >= 5 && channel <= 8) {
        return "S" + std::to_string(channel - 4);
    }
    if (channel == 9) {
        return "RS232";
    }
    return "channel " + std::to_string(channel) + " (none)";
}

std::string Volts(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f V", v);
    return text;
}

std::string HexBytes(const ThresholdField& t) {
    return op::HexBytes(t.bytes.data(), 5); // an interrogation's five bytes
}

// The interrogation port's rate by the high nibble of the input (codes 2 and
// 1; every other code runs at 2400 baud).
const char* BaudText(uint8_t input) {
    switch (input >> 4) {
    case 2:
        return "9600";
    case 1:
        return "4800";
    default:
        return "2400";
    }
}

} // namespace

std::string EventText(const EventDefinition& e) {
    const std::string channel = ChannelText(e.input);
    const double t1 = e.threshold1.AsDouble();
    const double t2 = e.threshold2.AsDouble();
    switch (e.condition) {
    case 0:
        return "not used";
    case 1:
        return channel + ": voltage is greater than " + Volts(t1);
    case 2:
        return channel + ": voltage is less than " + Volts(t1);
    case 3:
        return channel + ": voltage is between " + Volts(t1) + " and " + Volts(t2);
    case 4:
        return channel + ": voltage is outside " + Volts(t1) + " to " + Volts(t2);
    case 5:
        return channel + ": input status is high";
    case 6:
        return channel + ": input status is low";
    case CONDITION_INTERROGATION:
        return channel + " at " + BaudText(e.input) + " baud: send " + HexBytes(e.threshold1) +
               ", expect " + HexBytes(e.threshold2);
    default:
        return "condition " + std::to_string(e.condition) + " (never fires)";
    }
}

StatusBitMeaning MeaningOfStatusBit(const StationConfig& config, int bit) {
    StatusBitMeaning m;
    m.bit = bit;
    for (std::size_t i = 0; i < config.events.size(); ++i) {
        const EventDefinition& e = config.events[i];
        // statusBit 1..8 selects bit 0..7; 0 and 9..15 set none.
        if (e.statusBit == bit + 1 && e.condition != 0) {
            m.conditions.push_back(EventText(e));
            m.events.push_back("event " + std::to_string(i) + ": " + m.conditions.back());
        }
    }
    return m;
}

} // namespace skerry::op
