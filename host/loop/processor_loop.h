// The simulated processor: one pass stands for 10 us of station time. A pass
// takes the host's posts, advances the time base, feeds the EPFD text and the
// presentation port's received bytes at their lines' rates, plays one
// transmit sample and lets the dispatcher run one task. Deterministic: tests step it pass by pass.
#pragma once

#include "host/loop/epfd_feed_buffer.h"
#include "host/loop/host_inbox.h"
#include "kernel/firmware_version.h"

#include <cstdint>

namespace skerry {

struct Station;
struct TxSampleBuffer;

// What the loop reaches on the host side besides the firmware.
class LoopPeripherals {
public:
    virtual ~LoopPeripherals() = default;
    virtual void EpfdSimSecond(EpfdFeedBuffer& /*feed*/) {}
    virtual bool TxWaveformChecked() { return false; }
    virtual void ViewerOpen(const TxSampleBuffer& /*tx*/) {}
};

inline constexpr uint32_t PASSES_PER_SECOND = 100000;
inline constexpr uint32_t PASSES_PER_TICK = 1000;
inline constexpr uint32_t PASSES_PER_SLOT = 2666;
inline constexpr int32_t PASSES_PER_EPFD_CHAR = 26;
// One received character at 38400 baud 8N1 (260 us) on the presentation port.
inline constexpr int32_t PASSES_PER_PP_CHAR = 26;

struct LoopCounters {
    uint32_t SecondPassCount = 0;
    uint32_t TickPassCount = 0;
    uint32_t SlotPassCount = 0;
    int32_t EpfdFeedPace = 0;
    int32_t EpfdFeedIndex = 0;
    uint16_t TxSamplePos = 0;
    int32_t PpFeedPace = 0; // passes until the line can carry the next received byte
    uint64_t passes = 0;    // passes run since the loop started
};

class ProcessorLoop {
public:
    ProcessorLoop(Station& st, LoopPeripherals& peripherals) : st_(st), peripherals_(peripherals) {}

    // The thread-start steps: configuration load posted, greeting sent.
    void Start();
    void RunPass();
    void RunPasses(uint64_t count);
    // Runs until pred() holds after a pass, at most maxPasses; true if it held.
    template <typename Pred> bool RunUntil(Pred pred, uint64_t maxPasses) {
        for (uint64_t i = 0; i < maxPasses; ++i) {
            RunPass();
            if (pred()) {
                return true;
            }
        }
        return false;
    }

    Station& station() { return st_; }
    HostInbox& inbox() { return inbox_; }
    EpfdFeedBuffer& feed() { return feed_; }
    const LoopCounters& counters() const { return counters_; }

private:
    void Pass();
    void TakeInbox();
    void FeedEpfd();             // while the feed is pending
    void FeedPresentationPort(); // while received bytes wait for the line
    void PlayTransmitSample();   // while the transfer runs

    Station& st_;
    LoopPeripherals& peripherals_;
    HostInbox inbox_;
    EpfdFeedBuffer feed_;
    PpLineFeed ppFeed_;
    LoopCounters counters_;
};

} // namespace skerry
