// SPDX-License-Identifier: MIT
// --burst-dir: every burst the station keys is also written out as
// discriminator audio and a CSV of its samples and power levels, one file
// pair per burst, numbered in the order they were keyed. The processor thread
// only copies the burst; a writer thread does the file work.
//
// Nothing is dropped for want of speed: when QUEUE_LIMIT bursts wait to be
// written, Post waits for the writer. Station time does not depend on wall
// time, so at a free-running pace that costs only wall time, and at a paced
// one the writer is far faster than the station keys bursts. Only a failure
// to write ends the export, said once with its reason; the station runs on.
#pragma once

#include "radio/waveform.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace skerry {

class Notifier;

// Writes one burst's files under dir as burst-NNNN.wav and .csv; false, with
// the file that failed and why, when it cannot, and then neither file is left.
bool WriteBurstFiles(const std::filesystem::path& dir, unsigned number, const TxSampleBuffer& tx,
                     std::string& failedFile, std::error_code& why);

class BurstExporter {
public:
    // Bursts copied and not yet written: memory stays within this many.
    static constexpr std::size_t QUEUE_LIMIT = 16;
    using WriteFn = std::function<bool(const std::filesystem::path& dir, unsigned number,
                                       const TxSampleBuffer& tx, std::string& failedFile,
                                       std::error_code& why)>;

    // write is what the writer thread calls for each burst, in order.
    BurstExporter(std::filesystem::path dir, Notifier& notifier, WriteFn write = WriteBurstFiles);
    ~BurstExporter();
    BurstExporter(const BurstExporter&) = delete;
    BurstExporter& operator=(const BurstExporter&) = delete;

    // Processor thread: numbers the burst and copies it, no I/O. Waits while
    // QUEUE_LIMIT bursts wait to be written; a failure or Stop() ends the wait.
    void Post(const TxSampleBuffer& tx);
    // Writes what is queued (a Post waiting then is queued too), then joins.
    // The station has stopped by then: a Post after it writes nothing.
    void Stop();
    // Whether a failure has ended the export.
    bool Failed() const;

private:
    struct Queued {
        unsigned number;
        TxSampleBuffer tx;
    };
    void Run();
    void Fail(const std::string& why);

    const std::filesystem::path dir_;
    Notifier& notifier_;
    const WriteFn write_;
    mutable std::mutex mutex_;
    std::condition_variable work_; // the writer waits for a burst or the stop
    std::condition_variable room_; // a Post waits for room, the failure or the stop
    std::deque<Queued> queue_;
    std::size_t waiting_ = 0; // Posts waiting for room; the writer ends after them
    unsigned posted_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace skerry
