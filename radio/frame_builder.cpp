// SPDX-License-Identifier: MIT
#include "radio/frame_builder.h"

#include "kernel/station.h"

#include <algorithm>

namespace skerry {

namespace {

constexpr uint8_t TRAINING_BYTE = 0x55; // 1, 0, 1, 0, ... on the line
constexpr uint8_t TRAINING_BYTES = 4;
constexpr uint8_t HDLC_FLAG = 0x7E;
constexpr uint8_t RAMP_DOWN_BYTE = 0x00;
constexpr uint8_t FRAME_BUILT = 12; // what task 0 is told
constexpr uint8_t FCS_BYTES = 2;

// A full buffer drops further bits; no payload this station builds comes near it.
void AppendBit(TxFrameWork& w, uint8_t bit) {
    if (w.bitPos >= w.bits.size()) {
        return;
    }
    w.bits[w.bitPos] = bit;
    ++w.bitPos;
}

// Payloads that fit a frame: the largest message plus its FCS leaves room for
// worst-case stuffing within TX_BIT_CAPACITY.
uint8_t EncodeMessage(Station& st, uint8_t msgCode) {
    auto& payload = st.txFrame.payload;
    if (msgCode == TX_BUILD_MSG8) {
        return EncodeMsg8(std::span(payload).first<MSG8_PAYLOAD_BYTES>(), st.metHydro);
    }
    return EncodeMsg21(std::span(payload).first<MSG21_PAYLOAD_BYTES>(), st.config);
}

void PutPreamble(Station& st) {
    TxFrameWork& w = st.txFrame;
    w.bitCount = 0;
    w.bitPos = 0;
    w.stuffReg = 0;
    for (uint8_t i = 0; i < TRAINING_BYTES; ++i) {
        PutByteRaw(st, TRAINING_BYTE);
    }
    PutByteRaw(st, HDLC_FLAG);
    w.preambleBits = static_cast<uint8_t>(w.bitCount);
}

void AppendFcs(TxFrameWork& w, uint8_t length) {
    w.crc = FrameCheckSequence(std::span(w.payload).first(length));
    w.payload[length] = static_cast<uint8_t>(w.crc & 0xFF);
    w.payload[length + 1u] = static_cast<uint8_t>(w.crc >> 8);
}

void PutBody(Station& st, uint8_t length) {
    TxFrameWork& w = st.txFrame;
    w.bitCount = 0;
    w.stuffReg = 0;
    w.bitPos = w.preambleBits;
    for (uint16_t i = 0; i < length + FCS_BYTES; ++i) {
        PutByteStuffed(st, w.payload[i]);
    }
    PutByteRaw(st, HDLC_FLAG);
    PutByteRaw(st, RAMP_DOWN_BYTE);
}

// The report is posted here and made ready by the keying that puts this frame
// on the air (TxKeyOnFrame), so that what is reported is what is keyed: a
// frame built again before its slot, as a clock set back by a re-alignment to
// UTC has the schedule do, is reported once, with the bits of the second
// build; a frame that is never keyed is not reported.
void HandOverToVdo(Station& st, const TaskSlot& slot, uint8_t length) {
    std::copy_n(st.txFrame.payload.begin(), length, st.vdoCopy.data.begin());
    st.vdoCopy.length = length;
    TaskPost(st, TASK_VDO_REPORT, slot.msgCode, slot.msgWord, slot.msgArg);
}

// A 0 is a change of level, a 1 none; the line starts at level 0.
void NrziEncode(TxFrameWork& w) {
    uint8_t level = 0;
    const uint16_t n = std::min<uint16_t>(w.bitCount, TX_BIT_CAPACITY);
    for (uint16_t i = 0; i < n; ++i) {
        if (w.bits[i] == 0) {
            level ^= 1u;
        }
        w.bits[i] = level;
    }
}

} // namespace

uint16_t FrameCheckSequence(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t b : bytes) {
        crc = static_cast<uint16_t>(Crc16Table[(crc ^ b) & 0xFFu] ^ (crc >> 8));
    }
    return static_cast<uint16_t>(~crc);
}

void TxFrameInit(Station& st) {
    st.txFrame = TxFrameWork{};
}

void PutByteRaw(Station& st, uint8_t b) {
    TxFrameWork& w = st.txFrame;
    for (uint8_t i = 0; i < 8; ++i) {
        AppendBit(w, static_cast<uint8_t>((unsigned{b} >> i) & 1u));
    }
    w.bitCount = static_cast<uint16_t>(w.bitCount + 8);
}

// HDLC transparency: a 0 after every five consecutive 1s. The run carries
// over from byte to byte in the low byte of stuffReg.
void PutByteStuffed(Station& st, uint8_t b) {
    TxFrameWork& w = st.txFrame;
    w.stuffReg = static_cast<uint16_t>((w.stuffReg & 0x00FFu) | (unsigned{b} << 8));
    for (uint8_t i = 0; i < 8; ++i) {
        w.stuffReg = static_cast<uint16_t>(w.stuffReg >> 1);
        AppendBit(w, static_cast<uint8_t>((w.stuffReg >> 7) & 1u));
        if ((w.stuffReg & 0xF8u) == 0xF8u) {
            w.stuffReg &= 0xFF00u;
            AppendBit(w, 0);
            ++w.bitCount;
        }
    }
    w.bitCount = static_cast<uint16_t>(w.bitCount + 8);
}

void TaskTxBuild(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    TaskPost(st, TASK_IDLE, FRAME_BUILT, 0, 0);
    TaskMakeReady(st, TASK_IDLE);

    const uint8_t code = slot.msgCode;
    if (code == TX_BUILD_TEST_PATTERN) {
        if (BuildTestPattern(st, st.txFrame.payload, slot.msgArg)) {
            // The samples are no frame's now: keying them as a frame (a slot
            // offset of 0 or 1 keys what was built last) reports nothing.
            st.vdoCopy.length = 0;
            TxKeyOnTest(st);
        }
        return;
    }
    if (code != TX_BUILD_MSG8 && code != TX_BUILD_MSG21) {
        return;
    }
    const uint8_t length = EncodeMessage(st, code);
    PutPreamble(st);
    AppendFcs(st.txFrame, length);
    PutBody(st, length);
    HandOverToVdo(st, slot, length);
    st.txFrame.bitCount = static_cast<uint16_t>(st.txFrame.bitCount + st.txFrame.preambleBits);
    NrziEncode(st.txFrame);
    SynthesiseFrameWaveform(st);
}

} // namespace skerry
