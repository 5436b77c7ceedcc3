#include "host/loop/processor_loop.h"

#include "kernel/station.h"

#include <cstring>

namespace skerry {

void ProcessorLoop::Start() {
    TaskPost(st_, TASK_CONFIG_LOAD, 0, 0, 0);
    TaskMakeReady(st_, TASK_CONFIG_LOAD);
    st_.host->PpWrite(reinterpret_cast<const uint8_t*>(GREETING), sizeof GREETING - 1);
    counters_.TxSamplePos = 0;
}

// Inlined into RunPasses, which is what the threaded runner and the benchmarks call.
[[gnu::always_inline]] inline void ProcessorLoop::Pass() {
    if (inbox_.Pending() != 0) [[unlikely]] {
        TakeInbox();
    }
    ++counters_.passes;
    if (counters_.PpFeedPace > 0) [[unlikely]] {
        --counters_.PpFeedPace;
    } else if (!ppFeed_.Empty()) [[unlikely]] {
        FeedPresentationPort();
    }

    if (++counters_.SecondPassCount >= PASSES_PER_SECOND) {
        counters_.SecondPassCount = 0;
        peripherals_.EpfdSimSecond(feed_);
    }
    // Idle passes take only the cheap branch of each step.
    if (feed_.pending) [[unlikely]] {
        FeedEpfd();
    } else {
        counters_.EpfdFeedIndex = 0;
        counters_.EpfdFeedPace = 0;
    }
    RegisterFile& r = st_.regs;
    if (r.SampleTimerRun() && r.SampleChannelEnable != 0) [[unlikely]] {
        PlayTransmitSample();
    } else {
        r.SimTxLevel = {0, 0};
        counters_.TxSamplePos = 0;
    }
    if (++counters_.TickPassCount >= PASSES_PER_TICK) {
        counters_.TickPassCount = 0;
        TaskTimerTick(st_);
    }
    if (++counters_.SlotPassCount >= PASSES_PER_SLOT) {
        counters_.SlotPassCount = 0;
        SlotTick(st_);
    }
    // TaskDispatch tests the same hint; testing it here spares an idle pass the call.
    if (st_.tasks.maybeReady != 0) {
        TaskDispatch(st_);
    }
}

void ProcessorLoop::RunPass() {
    Pass();
}

void ProcessorLoop::RunPasses(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        Pass();
    }
}

void ProcessorLoop::TakeInbox() {
    const uint8_t pending = inbox_.Pending();
    if ((pending & HostInbox::PENDING_ACTIONS) != 0) {
        inbox_.RunActions(st_);
    }
    if ((pending & HostInbox::PENDING_PP) != 0 && ppFeed_.Empty()) {
        inbox_.TakePpBytes(ppFeed_);
    }
}

// A received byte enters the ring, then the line is busy for one character.
void ProcessorLoop::FeedPresentationPort() {
    PpReceiveByte(st_, ppFeed_.bytes[ppFeed_.next]);
    ++ppFeed_.next;
    counters_.PpFeedPace = PASSES_PER_PP_CHAR - 1;
}

void ProcessorLoop::FeedEpfd() {
    if (++counters_.EpfdFeedPace < PASSES_PER_EPFD_CHAR) {
        return;
    }
    counters_.EpfdFeedPace = 0;
    const auto length = static_cast<int32_t>(strnlen(feed_.text.data(), feed_.text.size()));
    if (length > counters_.EpfdFeedIndex) {
        st_.regs.EpfdRxData() = static_cast<uint8_t>(feed_.text[counters_.EpfdFeedIndex]);
        ++counters_.EpfdFeedIndex;
        EpfdRxInterrupt(st_);
    } else {
        feed_.pending = false;
    }
}

void ProcessorLoop::PlayTransmitSample() {
    RegisterFile& r = st_.regs;
    r.SimTxLevel = {100, 100};
    if (counters_.TxSamplePos < r.SampleChannelCount) {
        const uint16_t sample = r.SampleChannelSource[counters_.TxSamplePos];
        ++counters_.TxSamplePos;
        r.SimTxSample = {sample, sample};
        return;
    }
    counters_.TxSamplePos = 0;
    if (peripherals_.TxWaveformChecked()) {
        peripherals_.ViewerOpen(st_.txSamples);
    }
    TxPlaybackEnd(st_);
    TxEnd(st_);
}

} // namespace skerry
