// SPDX-License-Identifier: MIT
// The off-position picture: the configured reference position at the centre,
// the allowed radius as a circle, and the simulated receiver's fix drawn to
// scale, with the distance and the off-position flag. It follows the sliders
// as they move; the distance is the station's own arithmetic.
#pragma once

#include "host/devices/epfd_sim.h"
#include "kernel/station_config.h"

#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>

namespace skerry {

class PanelModel;
class StationSnapshot;

struct OffPositionResult {
    std::string distanceText; // metres as the panel shows them ("185.431")
    double distanceMetres = 0.0;
    bool flag = false;       // what the monitor would set
    bool overridden = false; // the configuration forces the flag on
};

// One whole cycle of the station's off-position monitor on a scratch station:
// the distance between the reference position of config and the receiver's
// fix, and the flag. lastSign is the monitor's sign carried from the cycle
// before (it matters only for a hemisphere letter other than N, S, E, W).
OffPositionResult ComputeOffPosition(const StationConfig& config, const EpfdSimState& fix,
                                     int32_t lastSign);

class PositionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 100;

    PositionView(SimulatedEpfd& epfd, PanelModel& panel, StationSnapshot& snapshot,
                 QWidget* parent = nullptr);

    void Start();
    // Reads the receiver, the configuration and the panel again and redraws.
    void Refresh();

    const std::optional<OffPositionResult>& Result() const { return result_; }
    QString SummaryText() const;
    QSize sizeHint() const override { return {380, 380}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SimulatedEpfd& epfd_;
    PanelModel& panel_;
    StationSnapshot& snapshot_;
    QTimer timer_;
    std::optional<StationConfig> config_;
    EpfdSimState fix_;
    std::optional<OffPositionResult> result_;
    QString stationDistance_; // as the panel shows it
    bool stationFlag_ = false;
};

} // namespace skerry
