// The simulated air around the stations of one process: every burst a station
// keys is taken at the end of its playback with its station time, channel
// and slot; at the end of each slice of station time the bursts go to the
// shore receiver in station-time order, and what it hears is written as
// !AIVDM on the air port (and, if asked, one line a burst in the air log).
#pragma once

#include "air/shore_receiver.h"
#include "host/loop/processor_loop.h"
#include "host/port/port_spec.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace skerry {

class HostInbox;
class Notifier;
class PresentationPort;

struct AirSettings {
    PortSpec port;                  // TCP, loopback by default
    std::optional<double> latitude; // the receiver's position; none: the first station's fix
    std::optional<double> longitude;
    double noiseFloorDbm = air::DEFAULT_NOISE_FLOOR_DBM;
    std::filesystem::path logPath; // empty: no air log
    bool timeTags = true;          // \c:<unix seconds>*hh\ before each report
    uint64_t seed = 1;
};

// Where a station stands on the air.
struct AirStation {
    std::string name;
    double latitude = 0.0;
    double longitude = 0.0;
    double txPowerW = air::DEFAULT_TX_POWER_W;
};

// Collects one station's bursts on its processor thread; the air takes them
// at slice ends, when that thread is between slices.
class AirTapPeripherals : public LoopPeripherals {
public:
    AirTapPeripherals(LoopPeripherals& inner, const Station& st, const LoopCounters& counters)
        : inner_(inner), st_(st), counters_(counters) {}

    void EpfdSimSecond(EpfdFeedBuffer& feed) override { inner_.EpfdSimSecond(feed); }
    bool TxWaveformChecked() override;
    void ViewerOpen(const TxSampleBuffer& tx) override { inner_.ViewerOpen(tx); }

    // Between slices only.
    std::vector<air::Transmission> Take();

private:
    LoopPeripherals& inner_;
    const Station& st_;
    const LoopCounters& counters_;
    std::vector<air::Transmission> keyed_;
};

struct AirStats {
    air::ChannelCounts a;
    air::ChannelCounts b;
};

class AirLink {
public:
    AirLink(const AirSettings& settings, std::vector<AirStation> stations, Notifier& notifier);
    ~AirLink();
    AirLink(const AirLink&) = delete;
    AirLink& operator=(const AirLink&) = delete;

    // Event-loop thread. False (and said why on standard error) when the air
    // port or the log cannot be opened.
    bool Open();
    void Close();
    std::string Describe() const;

    // The coordinating processor thread, at a slice end: station i's bursts
    // of the slice (its tap's Take()), then Heard(sliceEnd).
    void Keyed(std::size_t station, std::vector<air::Transmission> bursts);
    void SliceEnd(uint64_t passes, uint64_t utcSecondsAtStart);

    AirStats Stats() const; // any thread

private:
    void Report(const air::Heard& heard, uint64_t utcSecondsAtStart);

    AirSettings settings_;
    std::vector<AirStation> stations_;
    double rxLatitude_ = 0.0;
    double rxLongitude_ = 0.0;
    Notifier& notifier_;
    air::ShoreReceiver receiver_;
    std::vector<air::Transmission> slice_;
    std::unique_ptr<HostInbox> discard_; // what air-port clients send goes nowhere
    std::unique_ptr<PresentationPort> port_;
    std::FILE* log_ = nullptr;
    int sequenceId_ = 0;
    mutable std::mutex statsMutex_;
    AirStats stats_;
};

} // namespace skerry
