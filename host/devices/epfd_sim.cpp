// SPDX-License-Identifier: MIT
#include "host/devices/epfd_sim.h"

#include "host/loop/epfd_feed_buffer.h"
#include "host/loop/viewer_sink.h"
#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "kernel/hex_digits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace skerry {

namespace {

// In the order the sliders are set up and matched against a notification.
constexpr std::array<EpfdSlider, 6> SLIDERS = {{
    {ID_LAT_DEGREES, 180, 65, 90},
    {ID_LAT_MINUTES, 59, 50, 0},
    {ID_LAT_FRACTION, 9999, 7792, 0},
    {ID_LON_DEGREES, 360, 208, 180},
    {ID_LON_MINUTES, 59, 14, 0},
    {ID_LON_FRACTION, 9999, 9818, 0},
}};

constexpr char BOOT_BANNER[] = "$Version BOOT 1\r\n";
constexpr char VERSION_BANNER[] = "$Version 1.3.4M00283LD01\r\n";

constexpr std::size_t SENTENCE_SIZE = 501;
constexpr std::size_t OUTPUT_SIZE = 1001;

using TextSlot = std::array<char, EPFD_SIM_TEXT_SLOT>;

int32_t* ValueOf(EpfdSimState& s, std::size_t slider) {
    std::array<int32_t*, 6> values = {&s.latDegrees, &s.latMinutes, &s.latFraction,
                                      &s.lonDegrees, &s.lonMinutes, &s.lonFraction};
    return values[slider];
}

// The slider's range already bounds the value; clamping again keeps every
// text at its fixed width whatever the panel hands over.
int32_t ValueFromPosition(const EpfdSlider& slider, int position) {
    return std::clamp(position, 0, slider.max) - slider.offset;
}

void SetText(TextSlot& slot, const char* text) {
    std::snprintf(slot.data(), slot.size(), "%s", text);
}

void FormatTime(TextSlot& slot, const UtcTime& t) {
    std::snprintf(slot.data(), slot.size(), "%02d%02d%02d", t.hour % 100, t.minute % 100,
                  t.second % 100);
}

void FormatDate(TextSlot& slot, const UtcTime& t) {
    std::snprintf(slot.data(), slot.size(), "%02d%02d%02d", t.day % 100, t.month % 100,
                  t.year % 100);
}

// One second of the simulated clock; the date never moves.
void AdvanceClock(UtcTime& t) {
    if (++t.second < 60) {
        return;
    }
    t.second = 0;
    if (++t.minute < 60) {
        return;
    }
    t.minute = 0;
    if (++t.hour >= 24) {
        t.hour = 0;
    }
}

// Appends "*hh" over everything after the leading "$".
void AppendChecksum(char* sentence, std::size_t size) {
    uint8_t sum = 0;
    for (const char* p = sentence + 1; *p != '\0'; ++p) {
        sum ^= static_cast<uint8_t>(*p);
    }
    const std::size_t end = std::strlen(sentence);
    std::snprintf(sentence + end, size - end, "*%c%c", UPPER_HEX_DIGITS[sum >> 4],
                  UPPER_HEX_DIGITS[sum & 0x0F]);
}

void FinishSentence(const EpfdSimState& s, char* sentence, char* output) {
    if (s.checksumOn) {
        AppendChecksum(sentence, SENTENCE_SIZE);
    }
    std::strncat(sentence, "\r\n", SENTENCE_SIZE - std::strlen(sentence) - 1);
    std::strncat(output, sentence, OUTPUT_SIZE - std::strlen(output) - 1);
}

void BuildOutput(const EpfdSimState& s, char* output) {
    std::array<char, SENTENCE_SIZE> sentence{};
    std::snprintf(sentence.data(), sentence.size(), "$GPGGA,%s,%s,%s,%s,%s,%c,,,,,,,,",
                  s.timeText.data(), s.latText.data(), s.nsText.data(), s.lonText.data(),
                  s.ewText.data(), s.quality);
    FinishSentence(s, sentence.data(), output);

    sentence.fill('\0');
    const char mode = (s.quality & 0x01) != 0 ? 'D' : 'A';
    std::snprintf(sentence.data(), sentence.size(), "$GPRMC,,A,,,,,,,%s,,,%c", s.dateText.data(),
                  mode);
    FinishSentence(s, sentence.data(), output);
}

} // namespace

void SimulatedEpfd::EpfdSimInit() {
    for (const EpfdSlider& slider : SLIDERS) {
        panel_.SetSliderRange(slider.id, 0, slider.max);
    }
    for (const EpfdSlider& slider : SLIDERS) {
        panel_.SetSliderPos(slider.id, slider.initial);
    }
    std::array<int, SLIDERS.size()> positions{};
    for (std::size_t i = 0; i < SLIDERS.size(); ++i) {
        positions[i] = panel_.SliderPos(SLIDERS[i].id);
    }

    Labels labels;
    {
        std::lock_guard lock(mutex_);
        SetText(state_.timeText, "000000");
        SetText(state_.dateText, "000000");
        SetText(state_.latText, "2550.7792");
        SetText(state_.nsText, "S");
        SetText(state_.lonText, "02814.9818");
        SetText(state_.ewText, "E");
        state_.checksumOn = true;
        state_.bootCounter = 0;
        for (std::size_t i = 0; i < SLIDERS.size(); ++i) {
            *ValueOf(state_, i) = ValueFromPosition(SLIDERS[i], positions[i]);
        }
        labels = BuildPositionTexts(true);
    }
    ShowLabels(labels);
    panel_.SetChecked(ID_EPFD_QUALITY, true);
}

void SimulatedEpfd::EpfdSimOnSlider(int controlId) {
    const auto match = std::find_if(SLIDERS.begin(), SLIDERS.end(),
                                    [controlId](const EpfdSlider& s) { return s.id == controlId; });
    const int position = match != SLIDERS.end() ? panel_.SliderPos(match->id) : 0;

    Labels labels;
    {
        std::lock_guard lock(mutex_);
        if (match != SLIDERS.end()) {
            const auto index = static_cast<std::size_t>(match - SLIDERS.begin());
            *ValueOf(state_, index) = ValueFromPosition(*match, position);
        }
        labels = BuildPositionTexts(false);
    }
    ShowLabels(labels);
}

SimulatedEpfd::Labels SimulatedEpfd::BuildPositionTexts(bool initialLabel) {
    EpfdSimState& s = state_;
    const char ns = s.latDegrees >= 0 ? 'N' : 'S';
    const char ew = s.lonDegrees >= 0 ? 'E' : 'W';
    const int latDeg = std::abs(s.latDegrees);
    const int lonDeg = std::abs(s.lonDegrees);

    std::array<char, 64> line{};
    std::snprintf(line.data(), line.size(),
                  initialLabel ? "Latitude  : %02d*%02d.%04d'%c" : "Latitude : %02d*%02d.%04d'%c",
                  latDeg, s.latMinutes, s.latFraction, ns);
    Labels labels;
    labels.latitude = line.data();
    std::snprintf(line.data(), line.size(), "Longitude : %03d*%02d.%04d'%c", lonDeg, s.lonMinutes,
                  s.lonFraction, ew);
    labels.longitude = line.data();

    std::snprintf(s.latText.data(), s.latText.size(), "%02d%02d.%04d", latDeg, s.latMinutes,
                  s.latFraction);
    s.nsText = {ns, '\0'};
    std::snprintf(s.lonText.data(), s.lonText.size(), "%03d%02d.%04d", lonDeg, s.lonMinutes,
                  s.lonFraction);
    s.ewText = {ew, '\0'};
    return labels;
}

void SimulatedEpfd::ShowLabels(const Labels& labels) {
    panel_.SetText(ID_LATITUDE_LABEL, labels.latitude);
    panel_.SetText(ID_LONGITUDE_LABEL, labels.longitude);
}

void SimulatedEpfd::SendText(EpfdFeedBuffer& feed, const char* text) {
    panel_.SetText(ID_EPFD_TEXT, text);
    feed.text.fill('\0');
    // The buffer keeps its last byte zero, so the text is always terminated.
    std::memcpy(feed.text.data(), text, strnlen(text, feed.text.size() - 1));
    feed.pending = true;
}

void SimulatedEpfd::EpfdSimSecond(EpfdFeedBuffer& feed, ViewerSink* viewer) {
    std::unique_lock lock(mutex_);
    if (state_.bootCounter < EPFD_SIM_BANNER_SECONDS) {
        const int32_t second = state_.bootCounter++;
        if (second != 0 && second != EPFD_SIM_BANNER_SECONDS - 1) {
            return;
        }
        state_.clock = utc_.Now();
        lock.unlock();
        // The banner goes out whatever the station has done with the power.
        SendText(feed, second == 0 ? BOOT_BANNER : VERSION_BANNER);
        return;
    }

    AdvanceClock(state_.clock);
    lock.unlock();
    if (viewer != nullptr) {
        viewer->ViewerClose();
    }
    if (!panel_.Checked(ID_EPFD_POWER)) {
        return;
    }
    const bool quality = panel_.Checked(ID_EPFD_QUALITY);

    std::array<char, OUTPUT_SIZE> output{};
    lock.lock();
    state_.quality = quality ? '1' : '0';
    FormatTime(state_.timeText, state_.clock);
    FormatDate(state_.dateText, state_.clock);
    BuildOutput(state_, output.data());
    lock.unlock();
    SendText(feed, output.data());
}

EpfdSimState SimulatedEpfd::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace skerry
