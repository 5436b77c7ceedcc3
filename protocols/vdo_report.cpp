// SPDX-License-Identifier: MIT
#include "protocols/vdo_report.h"

#include "kernel/hex_digits.h"
#include "kernel/station.h"

#include <algorithm>

namespace skerry {

namespace {

constexpr char HEADER[] = "!AIVDO,";

// Longest sentence this station writes: one full fragment with a sequential
// identifier. Longer requests are cut so the text always fits its buffer.
constexpr uint16_t MAX_PAYLOAD_BITS = VDO_FRAGMENT_BYTES * 8;

class SentenceWriter {
public:
    explicit SentenceWriter(LongSentenceBuffer& buf) : buf_(buf) {}

    void Put(char c) {
        if (len_ + 1u < buf_.text.size()) {
            buf_.text[len_++] = c;
        }
    }
    void Put(const char* s) {
        while (*s != '\0') {
            Put(*s++);
        }
    }
    uint16_t length() const { return len_; }
    char at(uint16_t i) const { return buf_.text[i]; }
    void Finish() {
        buf_.text[len_] = '\0';
        buf_.length = len_;
    }

private:
    LongSentenceBuffer& buf_;
    uint16_t len_ = 0;
};

uint8_t ByteAt(std::span<const uint8_t> data, std::size_t i) {
    return i < data.size() ? data[i] : uint8_t{0};
}

// Returns the number of fill bits in the last character.
uint8_t PutArmouredPayload(SentenceWriter& w, std::span<const uint8_t> data, uint16_t bits) {
    std::size_t byte = 0;
    while (bits > 0) {
        const uint32_t group = (uint32_t{ByteAt(data, byte)} << 16) |
                               (uint32_t{ByteAt(data, byte + 1)} << 8) | ByteAt(data, byte + 2);
        const uint16_t k = std::min<uint16_t>(bits, 24);
        const uint16_t chars = static_cast<uint16_t>((k + 5) / 6);
        for (uint16_t c = 0; c < chars; ++c) {
            w.Put(ArmourTable[(group >> (18 - 6 * c)) & 0x3Fu]);
        }
        if (k < 24) {
            return static_cast<uint8_t>(chars * 6 - k);
        }
        bits = static_cast<uint16_t>(bits - 24);
        byte += 3;
    }
    return 0;
}

void PutChecksum(SentenceWriter& w) {
    uint8_t sum = 0;
    for (uint16_t i = 1; i < w.length(); ++i) {
        sum ^= static_cast<uint8_t>(w.at(i));
    }
    w.Put('*');
    w.Put(UPPER_HEX_DIGITS[sum >> 4]);
    w.Put(UPPER_HEX_DIGITS[sum & 0x0F]);
}

// Only a channel letter may stand in the field; anything else would break the
// sentence's framing, so it is left empty.
bool IsChannelLetter(char c) {
    return c == 'A' || c == 'B';
}

void WriteSentence(Station& st, uint8_t length) {
    st.host->PpWrite(reinterpret_cast<const uint8_t*>(st.longSentence.text.data()), length);
}

} // namespace

uint8_t BuildVdoSentence(Station& st, char total, char number, char seq, char channel,
                         std::span<const uint8_t> data, uint16_t payloadBits) {
    SentenceWriter w(st.longSentence);
    w.Put(HEADER);
    w.Put(total);
    w.Put(',');
    w.Put(number);
    w.Put(',');
    if (total >= '2') {
        w.Put(seq);
    }
    w.Put(',');
    if (IsChannelLetter(channel)) {
        w.Put(channel);
    }
    w.Put(',');
    const uint8_t fill = PutArmouredPayload(w, data, std::min(payloadBits, MAX_PAYLOAD_BITS));
    w.Put(',');
    w.Put(static_cast<char>('0' + fill));
    PutChecksum(w);
    w.Put("\r\n");
    w.Finish();
    return static_cast<uint8_t>(w.length());
}

void TaskVdoReport(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    const VdoCopy& copy = st.vdoCopy;
    const uint8_t length = copy.length;
    const uint8_t n = static_cast<uint8_t>((length + VDO_FRAGMENT_BYTES - 1) / VDO_FRAGMENT_BYTES);
    const char channel = static_cast<char>(slot.msgArg);
    const std::span<const uint8_t> data(copy.data);

    if (n == 1) {
        WriteSentence(st, BuildVdoSentence(st, '1', '1', '\0', channel, data,
                                           static_cast<uint16_t>(length * 8u)));
        return;
    }
    if (n < 2 || n > VDO_MAX_FRAGMENTS) {
        return;
    }
    for (uint8_t i = 1; i <= n; ++i) {
        const std::size_t start = VDO_FRAGMENT_BYTES * (i - 1u);
        const uint16_t bits =
            i < n ? uint16_t{VDO_FRAGMENT_BYTES * 8} : static_cast<uint16_t>((length - start) * 8u);
        WriteSentence(st,
                      BuildVdoSentence(st, static_cast<char>('0' + n), static_cast<char>('0' + i),
                                       st.vdoSeqId, channel, data.subspan(start), bits));
    }
    st.vdoSeqId = st.vdoSeqId >= '9' ? '0' : static_cast<char>(st.vdoSeqId + 1);
}

} // namespace skerry
