// --burst-dir: every burst the station keys is also written out as
// discriminator audio and a CSV of its samples and power levels, one file
// pair per burst, numbered in order. The processor thread only copies the
// burst; a writer thread does the file work.
#pragma once

#include "host/loop/processor_loop.h"
#include "radio/waveform.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace skerry {

class Notifier;

class BurstExporter {
public:
    // Bursts waiting beyond this are dropped (and said so) rather than
    // letting a slow disk hold memory without end.
    static constexpr std::size_t QUEUE_LIMIT = 256;

    BurstExporter(std::filesystem::path dir, Notifier& notifier);
    ~BurstExporter();
    BurstExporter(const BurstExporter&) = delete;
    BurstExporter& operator=(const BurstExporter&) = delete;

    void Post(const TxSampleBuffer& tx); // processor thread: one copy, no I/O
    void Stop();                         // writes what is queued, then joins

private:
    void Run();
    void Write(const TxSampleBuffer& tx, unsigned number);

    const std::filesystem::path dir_;
    Notifier& notifier_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TxSampleBuffer> queue_;
    bool stopping_ = false;
    bool failed_ = false;
    unsigned next_ = 1;
    std::thread thread_;
};

// Told of every burst the station has finished playing (a frame or a test
// pattern), whatever "TX waveform" says. Processor thread: copy what is
// needed and return, never wait.
class BurstListener {
public:
    virtual ~BurstListener() = default;
    virtual void BurstEnded(const TxSampleBuffer& tx, uint64_t passes) = 0;
};

// Forwards everything to the simulator's peripherals and hands each finished
// burst to the exporter and the listener. The loop asks TxWaveformChecked() exactly once at
// the end of every playback, before the end-of-transmission routines run, so
// that is where the burst is still whole.
class BurstTapPeripherals : public LoopPeripherals {
public:
    BurstTapPeripherals(LoopPeripherals& inner, const TxSampleBuffer& tx)
        : inner_(inner), tx_(tx) {}

    void SetExporter(BurstExporter* exporter) { exporter_ = exporter; } // before the loop runs
    // Before the loop runs; the counters give the burst's end in station time.
    void SetListener(BurstListener* listener, const LoopCounters& clock) {
        listener_ = listener;
        clock_ = &clock;
    }

    void EpfdSimSecond(EpfdFeedBuffer& feed) override { inner_.EpfdSimSecond(feed); }
    bool TxWaveformChecked() override {
        if (exporter_ != nullptr) {
            exporter_->Post(tx_);
        }
        if (listener_ != nullptr) {
            listener_->BurstEnded(tx_, clock_->passes);
        }
        return inner_.TxWaveformChecked();
    }
    void ViewerOpen(const TxSampleBuffer& tx) override { inner_.ViewerOpen(tx); }

private:
    LoopPeripherals& inner_;
    const TxSampleBuffer& tx_;
    BurstExporter* exporter_ = nullptr;
    BurstListener* listener_ = nullptr;
    const LoopCounters* clock_ = nullptr;
};

} // namespace skerry
