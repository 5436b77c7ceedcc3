#include "host/shell/air_link.h"

#include "air/aivdm.h"
#include "air/link_budget.h"
#include "host/loop/host_inbox.h"
#include "host/notify/notifier.h"
#include "host/port/presentation_port.h"
#include "kernel/registers.h"
#include "kernel/station.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace skerry {

bool AirTapPeripherals::TxWaveformChecked() {
    // Asked once at the end of every playback, while the burst is still whole.
    const TxSampleBuffer& tx = st_.txSamples;
    const uint16_t n = std::min<uint16_t>(tx.sampleCount, TX_SAMPLE_CAPACITY);
    air::Transmission t;
    const uint8_t lines = st_.regs.ControlPort;
    t.channel = (lines & CHANNEL_B_SELECT) != 0 && (lines & CHANNEL_A_SELECT) == 0 ? 'B' : 'A';
    t.startPass = counters_.passes >= n ? counters_.passes - n : 0;
    t.minute = st_.slotClock.minute;
    t.slot = st_.slotClock.slot;
    t.drive.assign(tx.samples.begin(), tx.samples.begin() + n);
    t.paLevels.assign(tx.paLevels.begin(), tx.paLevels.begin() + n);
    keyed_.push_back(std::move(t));
    return inner_.TxWaveformChecked();
}

std::vector<air::Transmission> AirTapPeripherals::Take() {
    std::vector<air::Transmission> out;
    out.swap(keyed_);
    return out;
}

AirLink::AirLink(const AirSettings& settings, std::vector<AirStation> stations, Notifier& notifier)
    : settings_(settings), stations_(std::move(stations)), notifier_(notifier),
      receiver_(air::ReceiverSettings{settings.noiseFloorDbm, settings.seed}),
      discard_(std::make_unique<HostInbox>()) {
    rxLatitude_ = settings_.latitude.value_or(stations_.empty() ? 0.0 : stations_[0].latitude);
    rxLongitude_ = settings_.longitude.value_or(stations_.empty() ? 0.0 : stations_[0].longitude);
    port_ = MakePresentationPort(settings_.port, *discard_);
}

AirLink::~AirLink() {
    Close();
}

bool AirLink::Open() {
    if (!settings_.logPath.empty() && log_ == nullptr) {
        log_ = std::fopen(settings_.logPath.c_str(), "w");
        if (log_ == nullptr) {
            std::fprintf(stderr, "skerrylamp-sim: air log %s: %s\n", settings_.logPath.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    port_->PpClose();
    if (!port_->PpOpen()) {
        notifier_.Notify("Unable to initialize " + port_->Name(), "Is this port busy?");
        return false;
    }
    std::fprintf(stderr, "skerrylamp-sim: air (shore receiver at %.6f,%.6f) on %s\n", rxLatitude_,
                 rxLongitude_, port_->Describe().c_str());
    return true;
}

void AirLink::Close() {
    if (port_) {
        port_->PpClose();
    }
    if (log_ != nullptr) {
        std::fclose(log_);
        log_ = nullptr;
    }
}

std::string AirLink::Describe() const {
    return port_->Describe();
}

void AirLink::Keyed(std::size_t station, std::vector<air::Transmission> bursts) {
    if (station >= stations_.size()) {
        return;
    }
    const AirStation& s = stations_[station];
    const double distance = air::DistanceMetres(s.latitude, s.longitude, rxLatitude_, rxLongitude_);
    const double level = air::WattsToDbm(s.txPowerW) - air::FreeSpacePathLossDb(distance);
    for (air::Transmission& t : bursts) {
        t.station = s.name;
        t.levelDbm = level;
        slice_.push_back(std::move(t));
    }
}

void AirLink::SliceEnd(uint64_t passes, uint64_t utcSecondsAtStart) {
    std::stable_sort(slice_.begin(), slice_.end(),
                     [](const auto& a, const auto& b) { return a.startPass < b.startPass; });
    for (air::Transmission& t : slice_) {
        receiver_.Add(std::move(t));
    }
    slice_.clear();
    for (const air::Heard& h : receiver_.Flush(passes)) {
        Report(h, utcSecondsAtStart);
    }
    std::lock_guard lock(statsMutex_);
    stats_.a = receiver_.counts('A');
    stats_.b = receiver_.counts('B');
}

void AirLink::Report(const air::Heard& h, uint64_t utcSecondsAtStart) {
    const air::Transmission& t = h.transmission;
    const uint64_t seconds = utcSecondsAtStart + t.startPass / 100000;
    if (h.outcome == air::Outcome::Decoded) {
        air::AivdmOptions o;
        o.channel = t.channel;
        o.sequenceId = sequenceId_;
        if (settings_.timeTags) {
            o.timeTag = seconds;
        }
        const auto sentences = air::BuildAivdm(h.payload, o);
        if (sentences.size() > 1) {
            sequenceId_ = (sequenceId_ + 1) % 10;
        }
        for (const std::string& s : sentences) {
            port_->PpWrite(reinterpret_cast<const uint8_t*>(s.data()),
                           static_cast<uint16_t>(s.size()));
        }
    }
    if (log_ != nullptr) {
        std::fprintf(log_, "%.5f %s %c minute %u slot %u level %.1f dBm %s\n",
                     static_cast<double>(t.startPass) / 100000.0, t.station.c_str(), t.channel,
                     t.minute, t.slot, t.levelDbm, air::OutcomeName(h.outcome));
        std::fflush(log_);
    }
}

AirStats AirLink::Stats() const {
    std::lock_guard lock(statsMutex_);
    return stats_;
}

} // namespace skerry
