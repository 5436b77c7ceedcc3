// SPDX-License-Identifier: MIT
// Copies of the station's records for the window's views, taken on the
// processor thread (the only one that touches the station) by a posted
// action, and read here whenever a view wants them.
#pragma once

#include "kernel/station_config.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace skerry {

class HostInbox;

struct StationCopy {
    StationConfig config{};
    int32_t offPositionSign = 0; // the off-position monitor's last angle sign
    uint64_t serial = 0;         // counts the copies taken
};

class StationSnapshot : public QObject {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 250;

    explicit StationSnapshot(HostInbox& inbox, QObject* parent = nullptr);

    void Start(); // a copy every REFRESH_MS
    // Asks for a copy; it is there once the processor thread's next pass has run.
    void Request();
    std::optional<StationCopy> Latest() const;
    std::optional<StationConfig> Config() const;

private:
    struct Mailbox {
        mutable std::mutex mutex;
        std::optional<StationCopy> copy;
    };

    HostInbox& inbox_;
    std::shared_ptr<Mailbox> box_; // shared with the posted actions
    QTimer timer_;
};

} // namespace skerry
