// SPDX-License-Identifier: MIT
#include "host/burst/burst_export.h"

#include "host/burst/burst_writer.h"
#include "host/notify/notifier.h"

#include <cstdio>
#include <utility>

namespace skerry {

bool WriteBurstFiles(const std::filesystem::path& dir, unsigned number, const TxSampleBuffer& tx,
                     std::string& failedFile, std::error_code& why) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "burst-%04u", number);
    const auto wav = dir / (std::string(stem) + ".wav");
    const auto csv = dir / (std::string(stem) + ".csv");
    const bool wavWritten = WriteBurstWav(wav, tx, &why);
    if (wavWritten && WriteBurstCsv(csv, tx, &why)) {
        return true;
    }
    failedFile = (wavWritten ? csv : wav).filename().string();
    // What is left of the pair would pass for a burst; a burst is there whole or not at all.
    std::error_code ignored;
    std::filesystem::remove(wav, ignored);
    std::filesystem::remove(csv, ignored);
    return false;
}

BurstExporter::BurstExporter(std::filesystem::path dir, Notifier& notifier, WriteFn write)
    : dir_(std::move(dir)), notifier_(notifier), write_(std::move(write)) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) {
        Fail(ec.message());
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

BurstExporter::~BurstExporter() {
    Stop();
}

void BurstExporter::Post(const TxSampleBuffer& tx) {
    {
        std::unique_lock lock(mutex_);
        if (failed_ || stopping_) {
            return;
        }
        if (queue_.size() >= QUEUE_LIMIT) {
            ++waiting_;
            room_.wait(lock,
                       [this] { return failed_ || stopping_ || queue_.size() < QUEUE_LIMIT; });
            --waiting_;
            if (failed_) {
                return;
            }
            // Stopped while waiting: queued all the same, the writer takes it before it ends.
        }
        queue_.push_back({++posted_, tx});
    }
    work_.notify_one();
}

void BurstExporter::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    work_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool BurstExporter::Failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void BurstExporter::Run() {
    for (;;) {
        Queued item;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] {
                return failed_ || !queue_.empty() || (stopping_ && waiting_ == 0);
            });
            if (failed_ || queue_.empty()) {
                return;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        room_.notify_one();
        std::string file;
        std::error_code why;
        if (!write_(dir_, item.number, item.tx, file, why)) {
            Fail(file + ": " + why.message());
            return;
        }
    }
}

// Every later burst would fail the same way, so the export ends here and is
// said to have ended once; a Post waiting for room goes on without it.
void BurstExporter::Fail(const std::string& why) {
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        queue_.clear();
    }
    room_.notify_all();
    notifier_.Notify("Unable to write bursts to " + dir_.string() + ": " + why +
                         "; no further bursts are written",
                     "error");
}

} // namespace skerry
