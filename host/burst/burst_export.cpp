#include "host/burst/burst_export.h"

#include "host/burst/burst_writer.h"
#include "host/notify/notifier.h"

#include <cstdio>
#include <system_error>

namespace skerry {

BurstExporter::BurstExporter(std::filesystem::path dir, Notifier& notifier)
    : dir_(std::move(dir)), notifier_(notifier) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    thread_ = std::thread([this] { Run(); });
}

BurstExporter::~BurstExporter() {
    Stop();
}

void BurstExporter::Post(const TxSampleBuffer& tx) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        if (queue_.size() >= QUEUE_LIMIT) {
            ++next_; // the numbers still count every burst keyed
            return;
        }
        queue_.push_back(tx);
    }
    wake_.notify_one();
}

void BurstExporter::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BurstExporter::Run() {
    for (;;) {
        TxSampleBuffer tx;
        unsigned number = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            tx = queue_.front();
            queue_.pop_front();
            number = next_++;
        }
        Write(tx, number);
    }
}

void BurstExporter::Write(const TxSampleBuffer& tx, unsigned number) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "burst-%04u", number);
    const bool ok = WriteBurstWav(dir_ / (std::string(stem) + ".wav"), tx) &&
                    WriteBurstCsv(dir_ / (std::string(stem) + ".csv"), tx);
    if (!ok && !failed_) {
        failed_ = true; // said once: every later burst would fail the same way
        notifier_.Notify("Unable to write bursts to " + dir_.string(), "error");
    }
}

} // namespace skerry
