// The firmware side of the position receiver: its receive interrupt, the
// sentence task that keeps the working fix, and the power / initialisation task.
#pragma once

#include <array>
#include <cstdint>

namespace skerry {

struct Station;
struct TaskSlot;

struct EpfdFix {
    uint16_t latDegrees;
    uint16_t latMinutes;
    uint16_t latFraction; // 1/10000 minute
    uint16_t lonDegrees;
    uint16_t lonMinutes;
    uint16_t lonFraction;
    char latHemisphere;
    char lonHemisphere;
    uint8_t utcHour;
    uint8_t utcMinute;
    uint8_t utcSecond;
    uint8_t utcDay;
};

inline constexpr uint8_t EPFD_FIELD_COUNT = 30;
inline constexpr uint8_t EPFD_FIELD_SIZE = 28;

struct EpfdLinkState {
    std::array<std::array<char, EPFD_FIELD_SIZE>, EPFD_FIELD_COUNT> fields;
    uint8_t fieldIndex;
    uint8_t charIndex;
    uint8_t checksum;
    uint8_t checksumPresent;
    uint8_t receivedChecksum;
    uint8_t checksumFieldIndex;
    uint8_t kind;
    std::array<char, 3> lastThree;
    uint8_t powered; // EpfdPowered
};

void EpfdRxInterrupt(Station& st);
void TaskEpfdRx(Station& st, TaskSlot& slot);
void TaskEpfdControl(Station& st, TaskSlot& slot);
void EpfdPowerOn(Station& st);
void EpfdPowerOff(Station& st);

} // namespace skerry
