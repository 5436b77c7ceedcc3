// SPDX-License-Identifier: MIT
// The burst export: every burst posted is written under the number of its
// order, however slow the writer; the station waits rather than drop one, and
// memory stays within the queue's bound. Only a failure to write ends the
// export, told once.
#include "host/burst/burst_export.h"
#include "host/notify/notifier.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skerry {

namespace {

using namespace std::chrono_literals;
using test::ScratchDir;
constexpr std::size_t LIMIT = BurstExporter::QUEUE_LIMIT;

class NoticeLog : public Notifier {
public:
    void Notify(std::string_view text, std::string_view caption) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(std::string(caption) + ": " + std::string(text));
    }
    std::vector<std::string> Notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> notices_;
};

// A burst that carries its post's index in its first two samples.
TxSampleBuffer Burst(unsigned index) {
    TxSampleBuffer tx{};
    tx.sampleCount = 2;
    tx.samples[0] = static_cast<uint8_t>(index & 0xFF);
    tx.samples[1] = static_cast<uint8_t>(index >> 8);
    return tx;
}

unsigned IndexOf(const TxSampleBuffer& tx) {
    return tx.samples[0] | (unsigned{tx.samples[1]} << 8);
}

// A writer that records what it is given and can be held at a gate.
struct FakeDisk {
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = true;
    unsigned failAt = 0; // the burst number that cannot be written; 0: none
    std::vector<std::pair<unsigned, unsigned>> written; // number, index carried
    std::atomic<unsigned>* posted = nullptr;            // posts returned so far
    std::size_t mostOutstanding = 0;    // posts returned and not yet written, at worst
    std::chrono::microseconds delay{0}; // each write takes this long

    void Open() {
        {
            std::lock_guard lock(mutex);
            gateOpen = true;
        }
        opened.notify_all();
    }
    BurstExporter::WriteFn Fn() {
        return [this](const std::filesystem::path&, unsigned number, const TxSampleBuffer& tx,
                      std::string& file, std::error_code& why) {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return gateOpen; });
            std::this_thread::sleep_for(delay);
            if (posted != nullptr) {
                mostOutstanding =
                    std::max<std::size_t>(mostOutstanding, posted->load() - written.size());
            }
            if (number == failAt) {
                file = "burst-" + std::to_string(number) + ".wav";
                why = std::error_code(ENOSPC, std::generic_category());
                return false;
            }
            written.emplace_back(number, IndexOf(tx));
            return true;
        };
    }
};

// Posts count bursts on a thread of its own, as the processor thread does.
struct Poster {
    std::atomic<unsigned> returned{0};
    std::thread thread;
    Poster(BurstExporter& exporter, unsigned count) {
        thread = std::thread([this, &exporter, count] {
            for (unsigned i = 1; i <= count; ++i) {
                exporter.Post(Burst(i));
                ++returned;
            }
        });
    }
    ~Poster() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    // Waits (a few seconds at most) for this many posts to have returned.
    bool Reached(unsigned n) const {
        for (int i = 0; i < 5000 && returned.load() < n; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return returned.load() >= n;
    }
};

TEST(BurstExport, ASlowWriterGetsEveryBurstInOrderUnderItsNumberWithinTheBound) {
    ScratchDir dir;
    NoticeLog notices;
    FakeDisk disk;
    disk.delay = 100us;
    constexpr unsigned COUNT = 200;
    {
        BurstExporter exporter(dir.path, notices, disk.Fn());
        std::atomic<unsigned> posted{0};
        disk.posted = &posted;
        for (unsigned i = 1; i <= COUNT; ++i) {
            exporter.Post(Burst(i));
            ++posted;
            if (i % 7 == 0) {
                std::this_thread::sleep_for(100us); // a writer sometimes ahead, mostly behind
            }
        }
        exporter.Stop();
    }
    ASSERT_EQ(disk.written.size(), COUNT);
    for (unsigned i = 0; i < COUNT; ++i) {
        EXPECT_EQ(disk.written[i], std::make_pair(i + 1, i + 1)) << "burst " << i + 1;
    }
    EXPECT_LE(disk.mostOutstanding, LIMIT + 1) << "the queue and the one being written";
    EXPECT_EQ(notices.Notices(), std::vector<std::string>{});
}

TEST(BurstExport, APostWaitsWhileTheWriterIsFarBehindAndNothingIsDropped) {
    ScratchDir dir;
    NoticeLog notices;
    FakeDisk disk;
    disk.gateOpen = false; // the disk does not answer for now
    BurstExporter exporter(dir.path, notices, disk.Fn());
    {
        Poster poster(exporter, LIMIT + 10);
        // One burst in the writer's hands, the queue full, then the station waits.
        ASSERT_TRUE(poster.Reached(LIMIT + 1));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(poster.returned.load(), LIMIT + 1) << "the next post waits for room";
        disk.Open();
    }
    exporter.Stop();
    ASSERT_EQ(disk.written.size(), LIMIT + 10);
    EXPECT_EQ(disk.written.back(), std::make_pair(unsigned{LIMIT} + 10, unsigned{LIMIT} + 10));
    EXPECT_EQ(notices.Notices(), std::vector<std::string>{});
}

// The writer fails while the station waits for room: the station goes on at
// once, the failure is told once, and nothing more is written.
TEST(BurstExport, AFailureIsToldOnceAndEndsTheExportButNeverHoldsTheStation) {
    ScratchDir dir;
    NoticeLog notices;
    FakeDisk disk;
    disk.gateOpen = false;
    disk.failAt = 3;
    BurstExporter exporter(dir.path, notices, disk.Fn());
    {
        Poster poster(exporter, 3 * LIMIT);
        ASSERT_TRUE(poster.Reached(LIMIT + 1));
        disk.Open();
        ASSERT_TRUE(poster.Reached(3 * LIMIT)) << "no post waits once the export has failed";
    }
    exporter.Post(Burst(999));
    exporter.Stop();
    EXPECT_TRUE(exporter.Failed());
    EXPECT_EQ(disk.written, (std::vector<std::pair<unsigned, unsigned>>{{1, 1}, {2, 2}}));
    EXPECT_EQ(notices.Notices(),
              std::vector<std::string>{"error: Unable to write bursts to " + dir.path.string() +
                                       ": burst-3.wav: No space left on device; no further "
                                       "bursts are written"});
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool AppearsSoon(const std::filesystem::path& path) {
    for (int i = 0; i < 5000 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return std::filesystem::exists(path);
}

// The real files: a disk that fills, and a directory that goes away, between
// the first burst and the second. What is written is whole pairs only.
TEST(BurstExport, ADiskThatFailsMidRunLeavesWholePairsAndIsToldOnceWithItsReason) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const struct {
        const char* label;
        std::function<void(const std::filesystem::path& bursts)> between;
        std::string reason;
        std::vector<std::string> left;
    } cases[] = {
        {"a full disk under the second CSV",
         [](const std::filesystem::path& d) {
             std::filesystem::create_symlink("/dev/full", d / "burst-0002.csv");
         },
         "burst-0002.csv: No space left on device",
         {"burst-0001.csv", "burst-0001.wav"}},
        {"the directory replaced by a file",
         [](const std::filesystem::path& d) {
             std::filesystem::rename(d, d.string() + ".old");
             std::ofstream(d) << "not a directory";
         },
         "burst-0002.wav: Not a directory",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        const auto bursts = dir.path / "bursts";
        NoticeLog notices;
        BurstExporter exporter(bursts, notices);
        exporter.Post(Burst(1));
        ASSERT_TRUE(AppearsSoon(bursts / "burst-0001.csv"));
        c.between(bursts);
        for (unsigned i = 2; i <= 5; ++i) {
            exporter.Post(Burst(i));
        }
        exporter.Stop();
        EXPECT_TRUE(exporter.Failed());
        EXPECT_EQ(notices.Notices(),
                  std::vector<std::string>{"error: Unable to write bursts to " + bursts.string() +
                                           ": " + c.reason + "; no further bursts are written"});
        if (std::filesystem::is_directory(bursts)) {
            EXPECT_EQ(Names(bursts), c.left);
        }
    }
}

TEST(BurstExport, ADirectoryThatCannotBeMadeIsToldOnceAndPostsReturn) {
    ScratchDir dir;
    std::ofstream(dir.path / "file") << "x";
    NoticeLog notices;
    BurstExporter exporter(dir.path / "file" / "bursts", notices);
    for (unsigned i = 1; i <= 3 * LIMIT; ++i) {
        exporter.Post(Burst(i));
    }
    exporter.Stop();
    EXPECT_TRUE(exporter.Failed());
    const auto told = notices.Notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("error: Unable to write bursts to " +
                                (dir.path / "file" / "bursts").string() + ": ",
                            0),
              0u)
        << told[0];
}

} // namespace
} // namespace skerry
