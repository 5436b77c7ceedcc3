// The processor loop's passes, with the idle ones jumped over: a pass in which
// no counter expires, no EPFD character is due, no burst ends and no task is
// ready only moves counters, so a run of them is added in one step. Every
// other pass is run in full, in ProcessorLoop's order. Station hours then take
// seconds even in sanitizer builds, with the firmware seeing the same calls on
// the same passes (the equivalence test holds it to that).
#pragma once

#include "host/loop/epfd_feed_buffer.h"
#include "host/loop/processor_loop.h"
#include "kernel/station.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace skerry::test {

class FastForwardLoop {
public:
    FastForwardLoop(Station& st, LoopPeripherals& peripherals)
        : st_(st), peripherals_(peripherals) {}

    void Start() {
        TaskPost(st_, TASK_CONFIG_LOAD, 0, 0, 0);
        TaskMakeReady(st_, TASK_CONFIG_LOAD);
        st_.host->PpWrite(reinterpret_cast<const uint8_t*>(GREETING), sizeof GREETING - 1);
        c_.TxSamplePos = 0;
    }

    // Runs up to pass `end`; afterPass() is called after every pass run in
    // full (the only passes in which the firmware can change).
    template <typename AfterPass> void RunTo(uint64_t end, AfterPass afterPass) {
        while (c_.passes < end) {
            c_.passes += Skip(end - c_.passes - 1);
            if (c_.passes < end) {
                Pass();
                afterPass();
            }
        }
    }
    void RunTo(uint64_t end) {
        RunTo(end, [] {});
    }

    EpfdFeedBuffer& feed() { return feed_; }
    const LoopCounters& counters() const { return c_; }
    // True when the pass just run ticked the slot clock.
    bool SlotTicked() const { return c_.SlotPassCount == 0 && c_.passes != 0; }

private:
    // Adds up to `limit` idle passes and returns how many.
    uint64_t Skip(uint64_t limit) {
        if (st_.tasks.maybeReady != 0) {
            return 0;
        }
        uint64_t n = limit;
        n = std::min<uint64_t>(n, PASSES_PER_SECOND - 1 - c_.SecondPassCount);
        n = std::min<uint64_t>(n, PASSES_PER_TICK - 1 - c_.TickPassCount);
        n = std::min<uint64_t>(n, PASSES_PER_SLOT - 1 - c_.SlotPassCount);
        if (feed_.pending) {
            n = std::min<uint64_t>(
                n, static_cast<uint64_t>(PASSES_PER_EPFD_CHAR - 1 - c_.EpfdFeedPace));
        }
        RegisterFile& r = st_.regs;
        const bool playing = r.SampleTimerRun() && r.SampleChannelEnable != 0;
        if (playing) {
            // The pass that finds every sample played ends the burst; it is run in full.
            n = std::min<uint64_t>(n, r.SampleChannelCount > c_.TxSamplePos
                                          ? r.SampleChannelCount - c_.TxSamplePos
                                          : 0u);
        }
        if (n == 0) {
            return 0;
        }
        c_.SecondPassCount += static_cast<uint32_t>(n);
        c_.TickPassCount += static_cast<uint32_t>(n);
        c_.SlotPassCount += static_cast<uint32_t>(n);
        if (feed_.pending) {
            c_.EpfdFeedPace += static_cast<int32_t>(n);
        } else {
            c_.EpfdFeedIndex = 0;
            c_.EpfdFeedPace = 0;
        }
        if (playing) {
            c_.TxSamplePos = static_cast<uint16_t>(c_.TxSamplePos + n);
            const uint16_t sample = r.SampleChannelSource[c_.TxSamplePos - 1];
            r.SimTxLevel = {100, 100};
            r.SimTxSample = {sample, sample};
        } else {
            r.SimTxLevel = {0, 0};
            c_.TxSamplePos = 0;
        }
        return n;
    }

    void Pass() {
        ++c_.passes;
        if (++c_.SecondPassCount >= PASSES_PER_SECOND) {
            c_.SecondPassCount = 0;
            peripherals_.EpfdSimSecond(feed_);
        }
        if (feed_.pending) {
            FeedEpfd();
        } else {
            c_.EpfdFeedIndex = 0;
            c_.EpfdFeedPace = 0;
        }
        RegisterFile& r = st_.regs;
        if (r.SampleTimerRun() && r.SampleChannelEnable != 0) {
            PlayTransmitSample();
        } else {
            r.SimTxLevel = {0, 0};
            c_.TxSamplePos = 0;
        }
        if (++c_.TickPassCount >= PASSES_PER_TICK) {
            c_.TickPassCount = 0;
            TaskTimerTick(st_);
        }
        if (++c_.SlotPassCount >= PASSES_PER_SLOT) {
            c_.SlotPassCount = 0;
            SlotTick(st_);
        }
        if (st_.tasks.maybeReady != 0) {
            TaskDispatch(st_);
        }
    }

    void FeedEpfd() {
        if (++c_.EpfdFeedPace < PASSES_PER_EPFD_CHAR) {
            return;
        }
        c_.EpfdFeedPace = 0;
        const auto length = static_cast<int32_t>(strnlen(feed_.text.data(), feed_.text.size()));
        if (length > c_.EpfdFeedIndex) {
            st_.regs.EpfdRxData() = static_cast<uint8_t>(feed_.text[c_.EpfdFeedIndex]);
            ++c_.EpfdFeedIndex;
            EpfdRxInterrupt(st_);
        } else {
            feed_.pending = false;
        }
    }

    void PlayTransmitSample() {
        RegisterFile& r = st_.regs;
        r.SimTxLevel = {100, 100};
        if (c_.TxSamplePos < r.SampleChannelCount) {
            const uint16_t sample = r.SampleChannelSource[c_.TxSamplePos];
            ++c_.TxSamplePos;
            r.SimTxSample = {sample, sample};
            return;
        }
        c_.TxSamplePos = 0;
        if (peripherals_.TxWaveformChecked()) {
            peripherals_.ViewerOpen(st_.txSamples);
        }
        TxPlaybackEnd(st_);
        TxEnd(st_);
    }

    Station& st_;
    LoopPeripherals& peripherals_;
    EpfdFeedBuffer feed_;
    LoopCounters c_;
};

} // namespace skerry::test
