// SPDX-License-Identifier: MIT
#include "radio/tx_keying.h"

#include "kernel/station.h"

namespace skerry {

namespace {

constexpr uint16_t SAMPLE_PERIOD_CLOCKS = 383; // 29 491 200 Hz / 384 = 76 800 samples/s
constexpr uint8_t DMA_FRAME = 153;
constexpr uint8_t DMA_TEST = 11;
constexpr uint8_t CHANNEL_SET_UP = 10;

void ClearTxLines(RegisterFile& r) {
    r.ControlPort &= static_cast<uint8_t>(~TX_LINE_BITS);
}

void StartSampleChannel(Station& st) {
    RegisterFile& r = st.regs;
    const TxSampleBuffer& tx = st.txSamples;
    r.SampleTimerCounter = 0;
    r.SampleTimerCounter2 = 0;
    r.SampleTimerPeriod = SAMPLE_PERIOD_CLOCKS;
    r.SampleChannelControl = CHANNEL_SET_UP;
    r.SampleChannelCount = tx.sampleCount;
    r.SampleChannelReloadCount = tx.sampleCount;
    r.SampleChannelSource = tx.samples.data();
    r.SampleChannelDest = DacTarget::Modulator;
}

// Keying while a burst plays reprograms the transmitter in place and the
// burst goes on; any other keying starts a burst. The host names a burst by
// the slot it was started in: by its end a re-alignment to UTC may have set
// the clock back.
bool StartBurst(Station& st) {
    if (st.regs.SamplesPlaying()) {
        return false;
    }
    st.regs.SimKeyedFrameSlot = st.slotClock.frameSlot;
    return true;
}

} // namespace

void TxKeyingInit(Station& st, uint8_t enableValue) {
    st.txSamples = TxSampleBuffer{};
    TxKeyOff(st);
    st.txSamples.txEnableValue = enableValue;
    RegisterFile& r = st.regs;
    r.IoReg8 |= 0x03;
    r.txConfig = 7;
    r.txTimerConfig = 0x8000;
    r.sampleTimerControl |= 0x04;
}

void TxKeyOnFrame(Station& st) {
    RegisterFile& r = st.regs;
    const TxSampleBuffer& tx = st.txSamples;
    const bool starts = StartBurst(st);
    StartSampleChannel(st);
    r.ModulatorDac = 128;
    r.DmaMode = DMA_FRAME;
    r.PaChannelControl = CHANNEL_SET_UP;
    r.PaChannelCount = tx.sampleCount;
    r.PaChannelReloadCount = tx.sampleCount;
    r.PaChannelSource = tx.paLevels.data();
    r.PaChannelDest = DacTarget::PaLevel;
    r.sampleTimerControl |= SAMPLE_TIMER_RUN;
    r.SampleChannelEnable = tx.txEnableValue;
    r.PaChannelEnable = tx.txEnableValue;
    if (starts) {
        // Each burst is reported once, with the frame it carries: the one
        // built last, whose report the frame builder has posted.
        TaskMakeReady(st, TASK_VDO_REPORT);
    }
}

void TxKeyOnTest(Station& st) {
    RegisterFile& r = st.regs;
    const TxSampleBuffer& tx = st.txSamples;
    StartBurst(st);
    StartSampleChannel(st);
    r.DmaMode = DMA_TEST;
    r.SampleChannelReloadSource = tx.samples.data();
    r.sampleTimerControl |= SAMPLE_TIMER_RUN;
    r.SampleChannelEnable = tx.txEnableValue;
}

void TxKeyOff(Station& st) {
    RegisterFile& r = st.regs;
    r.SampleChannelEnable = 0;
    r.SampleTimerCounter = 0;
    r.sampleTimerControl &= static_cast<uint8_t>(~SAMPLE_TIMER_RUN);
    r.SampleChannelControl = 0;
    r.PaLevelDac = 0;
    r.ModulatorDac = 127;
    ClearTxLines(r);
}

void TxPlaybackEnd(Station& st) {
    RegisterFile& r = st.regs;
    r.ModulatorDac = 127;
    r.SampleChannelEnable = 0;
    r.SampleChannelControl = 0;
}

void TxEnd(Station& st) {
    RegisterFile& r = st.regs;
    r.sampleTimerControl &= static_cast<uint8_t>(~SAMPLE_TIMER_RUN);
    r.PaChannelEnable = 0;
    r.SampleTimerCounter = 0;
    r.PaChannelControl = 0;
    r.PaLevelDac = 0;
    ClearTxLines(r);
    BeaconRequest(st, BEACON_CODE_OFF);
    EpfdRequestPowerOff(st);
}

} // namespace skerry
