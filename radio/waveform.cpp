// SPDX-License-Identifier: MIT
#include "radio/waveform.h"

#include "kernel/station.h"

#include <algorithm>

namespace skerry {

namespace {

constexpr uint16_t LEAD_IN_SAMPLES = 64;

// Test patterns 5..14 are square waves: `run` ones, `run` zeros, repeated to
// `length` bits. Pattern 4 is an irregular word, sent most significant bit first.
struct TestPattern {
    uint8_t length;
    uint8_t run; // 0: use `word`
    uint16_t word;
};

constexpr uint8_t FIRST_TEST_PATTERN = 4;
constexpr std::array<TestPattern, 11> TestPatterns{{
    {16, 0, 0b0101'0101'1100'1100}, // 4
    {16, 1, 0},                     // 5
    {16, 2, 0},                     // 6
    {16, 4, 0},                     // 7
    {16, 8, 0},                     // 8
    {32, 16, 0},                    // 9
    {64, 32, 0},                    // 10
    {128, 64, 0},                   // 11
    {128, 64, 0},                   // 12
    {128, 64, 0},                   // 13
    {128, 64, 0},                   // 14
}};

uint8_t PatternBit(const TestPattern& p, uint8_t i) {
    if (p.run == 0) {
        return static_cast<uint8_t>((p.word >> (p.length - 1 - i)) & 1u);
    }
    return (i / p.run) % 2 == 0 ? 1 : 0;
}

// Appends the eight drive values of the window that ends with `level`.
void ShapeOneBit(TxFrameWork& w, TxSampleBuffer& tx, uint8_t level) {
    w.history = static_cast<uint8_t>((unsigned{w.history} << 1) | (unsigned{level} & 1u));
    const auto& row = GmskShapeTable[w.history & 7u];
    std::copy(row.begin(), row.end(), tx.samples.begin() + w.samplePos);
    w.samplePos = static_cast<uint16_t>(w.samplePos + SAMPLES_PER_BIT);
    tx.sampleCount = static_cast<uint16_t>(tx.sampleCount + SAMPLES_PER_BIT);
}

void ApplyPowerRamps(TxSampleBuffer& tx) {
    const uint16_t n = tx.sampleCount;
    const uint16_t ramp = std::min<uint16_t>(PA_RAMP_LENGTH, n);
    std::copy_n(PaRampTable.begin(), ramp, tx.paLevels.begin());
    for (uint16_t j = 0; j < ramp; ++j) {
        tx.paLevels[n - 1u - j] = PaRampTable[j];
    }
    std::fill_n(tx.samples.begin(), std::min(LEAD_IN_SAMPLES, n), MODULATOR_IDLE);
}

} // namespace

void SynthesiseFrameWaveform(Station& st) {
    TxFrameWork& w = st.txFrame;
    TxSampleBuffer& tx = st.txSamples;
    w.samplePos = 0;
    w.levelPos = 0;
    w.history = 0;
    tx.sampleCount = 0;
    const uint16_t levels = std::min<uint16_t>(w.bitCount, TX_SAMPLE_CAPACITY / SAMPLES_PER_BIT);
    for (uint16_t i = 0; i < levels; ++i) {
        ShapeOneBit(w, tx, w.bits[i]);
    }
    std::fill_n(tx.paLevels.begin(), tx.sampleCount, PA_FULL_POWER);
    w.levelPos = tx.sampleCount;
    ApplyPowerRamps(tx);
}

bool BuildTestPattern(Station& st, std::span<uint8_t> payload, uint8_t code) {
    const auto index = static_cast<uint8_t>(code - FIRST_TEST_PATTERN);
    if (index >= TestPatterns.size()) {
        return false;
    }
    const TestPattern& p = TestPatterns[index];
    if (payload.size() < p.length) {
        return false;
    }
    TxFrameWork& w = st.txFrame;
    TxSampleBuffer& tx = st.txSamples;
    w.samplePos = 0;
    w.history = 0;
    tx.sampleCount = 0;
    for (uint8_t i = 0; i < p.length; ++i) {
        payload[i] = PatternBit(p, i);
        ShapeOneBit(w, tx, payload[i]);
    }
    return true;
}

void TaskTestControl(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    RegisterFile& r = st.regs;
    const uint8_t code = slot.msgCode;
    switch (code) {
    case 2: // channel A
        r.ControlPort |= CHANNEL_A_SELECT;
        r.ControlPort &= static_cast<uint8_t>(~CHANNEL_B_SELECT);
        return;
    case 3: // channel B
        r.ControlPort &= static_cast<uint8_t>(~CHANNEL_A_SELECT);
        r.ControlPort |= CHANNEL_B_SELECT;
        return;
    case 20: // carrier off
        r.ControlPort &= static_cast<uint8_t>(~TX_ENABLE);
        r.ControlPort &= static_cast<uint8_t>(~PA_ENABLE);
        r.PaLevelDac = 0;
        return;
    case 22: // carrier on; the sample timer stays stopped, so nothing plays
        r.ControlPort |= TX_ENABLE;
        r.ControlPort |= PA_ENABLE;
        r.PaLevelDac = PA_FULL_POWER;
        return;
    default:
        break;
    }
    if (code >= FIRST_TEST_PATTERN && code < FIRST_TEST_PATTERN + TestPatterns.size()) {
        TaskPost(st, TASK_TX_BUILD, TX_BUILD_TEST_PATTERN, 0, code);
        TaskMakeReady(st, TASK_TX_BUILD);
    }
}

} // namespace skerry
