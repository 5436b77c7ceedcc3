// SPDX-License-Identifier: MIT
#include "host/qt/station_snapshot.h"

#include "host/loop/host_inbox.h"
#include "kernel/station.h"

namespace skerry {

StationSnapshot::StationSnapshot(HostInbox& inbox, QObject* parent)
    : QObject(parent), inbox_(inbox), box_(std::make_shared<Mailbox>()) {
    timer_.setInterval(REFRESH_MS);
    connect(&timer_, &QTimer::timeout, this, &StationSnapshot::Request);
}

void StationSnapshot::Start() {
    Request();
    timer_.start();
}

void StationSnapshot::Request() {
    inbox_.PostAction([box = box_](Station& st) {
        std::lock_guard lock(box->mutex);
        const uint64_t serial = box->copy ? box->copy->serial + 1 : 1;
        box->copy = StationCopy{st.config, st.offPosition.lastSign, serial};
    });
}

std::optional<StationCopy> StationSnapshot::Latest() const {
    std::lock_guard lock(box_->mutex);
    return box_->copy;
}

std::optional<StationConfig> StationSnapshot::Config() const {
    std::lock_guard lock(box_->mutex);
    if (!box_->copy) {
        return std::nullopt;
    }
    return box_->copy->config;
}

} // namespace skerry
