// SPDX-License-Identifier: MIT
// The event group of the panel: the stimuli the events task reads and the
// displays of its results and of one event's definition.
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/panel/panel_routines.h"
#include "kernel/hex_digits.h"
#include "kernel/station.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace skerry {

namespace {

constexpr std::array<int, 4> VOLTAGE_BOXES = {ID_ADC_1, ID_ADC_2, ID_ADC_3, ID_ADC_4};
constexpr std::size_t VOLTAGE_CHARS = 4;
constexpr std::size_t REPLY_CHARS = 15;
constexpr double COUNTS_PER_VOLT = 51.0;
constexpr uint16_t MAX_COUNTS = 256;
constexpr uint32_t RESET_VOLTS = 5;
constexpr int STATUS_BOXES = 4;
constexpr int SELECTOR_COUNT = EVENT_COUNT;
constexpr int REGIONAL_BITS = 8;
constexpr int CONDITION_BUTTONS = 6;
constexpr int CHANNEL_BUTTONS = 4;

constexpr std::array<int, 7> THRESHOLD_TEXTS = {ID_T1_GREATER,        ID_T1_LESS,    ID_T1_BETWEEN,
                                                ID_T2_BETWEEN,        ID_T1_OUTSIDE, ID_T2_OUTSIDE,
                                                ID_INTERROGATION_TEXT};

// The operator types a voltage the way atof would read it, but the decimal
// point must not depend on the desktop's locale.
double ParseVolts(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::chars_format format = std::chars_format::general;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        format = std::chars_format::hex;
        i += 2;
    }
    double value = 0.0;
    const char* first = text.data() + i;
    const auto result = std::from_chars(first, text.data() + text.size(), value, format);
    if (result.ec != std::errc{} || value != value) { // no number, or "nan"
        return 0.0;
    }
    return negative ? -value : value;
}

// Truncated toward zero, low 16 bits kept: negative voltages wrap to large readings.
uint16_t VoltsToCounts(double volts) {
    const double counts = volts * COUNTS_PER_VOLT;
    if (!std::isfinite(counts) || std::fabs(counts) >= 9.0e18) {
        return UINT16_MAX;
    }
    return static_cast<uint16_t>(static_cast<int64_t>(counts) & 0xFFFF);
}

// As "%2.2f" prints it in the C locale, whatever the desktop's locale (a
// comma there would show "2,50"). A threshold from an EEPROM holding anything
// may need hundreds of digits; the display keeps the first 63, as a 64-byte
// buffer would.
std::string Threshold(const ThresholdField& t) {
    constexpr std::size_t SHOWN_CHARS = 63;
    std::array<char, 400> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), t.AsDouble(),
                                      std::chars_format::fixed, 2);
    const auto length = static_cast<std::size_t>(result.ptr - text.data());
    return std::string(text.data(), std::min(length, SHOWN_CHARS));
}

unsigned BaudForCode(uint8_t code) {
    switch (code) {
    case 1:
        return 4800;
    case 2:
        return 9600;
    default:
        return 2400; // the interrogation itself runs every other code at 2400
    }
}

void AppendHex(std::string& out, const ThresholdField& t) {
    for (std::size_t i = 0; i < REPLY_LENGTH; ++i) {
        out += UPPER_HEX_DIGITS[t.bytes[i] >> 4];
        out += UPPER_HEX_DIGITS[t.bytes[i] & 0x0F];
    }
}

std::string InterrogationText(const EventDefinition& e) {
    std::string text = "TXD ";
    AppendHex(text, e.threshold1);
    text += " : RXD ";
    AppendHex(text, e.threshold2);
    char baud[16];
    std::snprintf(baud, sizeof baud, " : BAUD %04u", BaudForCode(e.input >> 4));
    return text + baud;
}

void ClearDefinition(PanelModel& panel) {
    for (int i = 0; i < CONDITION_BUTTONS; ++i) {
        panel.SetChecked(ID_CONDITION_1 + i, false);
    }
    panel.SetChecked(ID_CONDITION_INTERROGATION, false);
    for (int i = 0; i < CHANNEL_BUTTONS; ++i) {
        panel.SetChecked(ID_CHANNEL_A1 + i, false);
        panel.SetChecked(ID_CHANNEL_S1 + i, false);
    }
    panel.SetChecked(ID_CHANNEL_RS232, false);
    for (int id : THRESHOLD_TEXTS) {
        panel.SetUnsigned(id, 0);
    }
    for (int i = 0; i < REGIONAL_BITS; ++i) {
        panel.SetChecked(ID_REGIONAL_BIT_0 + i, false);
    }
}

void ShowChannel(PanelModel& panel, uint8_t channel) {
    if (channel >= 1 && channel <= 4) {
        panel.SetChecked(ID_CHANNEL_A1 + channel - 1, true);
    } else if (channel >= 5 && channel <= 8) {
        panel.SetChecked(ID_CHANNEL_S1 + channel - 5, true);
    } else if (channel == REPLY_CHANNEL) {
        panel.SetChecked(ID_CHANNEL_RS232, true);
    }
}

void ShowCondition(PanelModel& panel, const EventDefinition& e) {
    switch (e.condition) {
    case 1:
        panel.SetText(ID_T1_GREATER, Threshold(e.threshold1));
        break;
    case 2:
        panel.SetText(ID_T1_LESS, Threshold(e.threshold1));
        break;
    case 3:
        panel.SetText(ID_T1_BETWEEN, Threshold(e.threshold1));
        panel.SetText(ID_T2_BETWEEN, Threshold(e.threshold2));
        break;
    case 4:
        panel.SetText(ID_T1_OUTSIDE, Threshold(e.threshold1));
        panel.SetText(ID_T2_OUTSIDE, Threshold(e.threshold2));
        break;
    case INTERROGATION_CONDITION:
        panel.SetChecked(ID_CONDITION_INTERROGATION, true);
        panel.SetText(ID_INTERROGATION_TEXT, InterrogationText(e));
        return;
    default:
        break;
    }
    if (e.condition >= 1 && e.condition <= CONDITION_BUTTONS) {
        panel.SetChecked(ID_CONDITION_1 + e.condition - 1, true);
    }
}

} // namespace

PanelInputs ReadPanelInputs(PanelModel& panel) {
    PanelInputs inputs;
    for (std::size_t i = 0; i < VOLTAGE_BOXES.size(); ++i) {
        const std::string text = panel.Text(VOLTAGE_BOXES[i]).substr(0, VOLTAGE_CHARS);
        uint16_t counts = VoltsToCounts(ParseVolts(text));
        if (counts > MAX_COUNTS) {
            counts = MAX_COUNTS;
            panel.SetUnsigned(VOLTAGE_BOXES[i], RESET_VOLTS);
        }
        inputs.adc[i] = counts;
    }
    for (int i = 0; i < STATUS_BOXES; ++i) {
        const auto bit = static_cast<uint8_t>(1u << i);
        inputs.statusMask |= bit;
        if (panel.Checked(ID_STATUS_1 + i)) {
            inputs.status |= bit;
        }
    }
    return inputs;
}

std::size_t ReadReplyText(PanelModel& panel, std::span<uint8_t, REPLY_TEXT_BYTES> reply) {
    static_assert((REPLY_CHARS + 1) / 2 <= REPLY_TEXT_BYTES);
    const std::string text = panel.Text(ID_REPLY_TEXT).substr(0, REPLY_CHARS);
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const char low = i + 1 < text.size() ? text[i + 1] : '\0';
        // A pair holding anything but upper-case hex digits is delivered as 0.
        reply[length++] = static_cast<uint8_t>(HexPairToByte(text[i], low) & 0xFF);
    }
    return length;
}

void ShowAtonStatus(PanelModel& panel, uint8_t atonStatus) {
    for (int bit = 0; bit < REGIONAL_BITS; ++bit) {
        panel.SetChecked(ID_REGIONAL_BIT_0 + bit, ((unsigned{atonStatus} >> bit) & 1u) != 0);
    }
}

void ShowEventSelector(PanelModel& panel, uint8_t eventIndex) {
    for (int i = 0; i < SELECTOR_COUNT; ++i) {
        panel.SetChecked(ID_EVENT_SELECTOR_0 + i, i == eventIndex);
    }
}

void ShowEventDefinition(PanelModel& panel, const StationConfig& config, uint8_t eventIndex) {
    if (eventIndex >= EVENT_COUNT) {
        return;
    }
    const EventDefinition e = config.events[eventIndex];
    ClearDefinition(panel);
    ShowChannel(panel, e.input & 0x0F);
    ShowCondition(panel, e);
    if (e.statusBit >= 1 && e.statusBit <= REGIONAL_BITS) {
        panel.SetChecked(ID_REGIONAL_BIT_0 + e.statusBit - 1, true);
    }
}

} // namespace skerry
