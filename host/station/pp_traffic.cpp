// SPDX-License-Identifier: MIT
#include "host/station/pp_traffic.h"

#include "host/loop/processor_loop.h"

#include <algorithm>
#include <cstring>

namespace skerry {

namespace {

constexpr std::size_t HEADER_BYTES = PpTrafficLog::RECORD_HEADER;

// The ring can hold this many received bytes; the line brings at most one
// every PASSES_PER_PP_CHAR passes, so two looks closer together than this
// cannot have missed any.
constexpr uint64_t RING_WRAP_PASSES =
    static_cast<uint64_t>(PpReceiveRing::Size()) * PASSES_PER_PP_CHAR;

} // namespace

PpTrafficLog::PpTrafficLog() : ring_(std::make_unique<uint8_t[]>(CAPACITY)) {}

void PpTrafficLog::Put(uint64_t at, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::size_t start = static_cast<std::size_t>(at % CAPACITY);
    const std::size_t first = std::min(length, CAPACITY - start);
    std::memcpy(ring_.get() + start, bytes, first);
    std::memcpy(ring_.get(), bytes + first, length - first);
}

void PpTrafficLog::Get(uint64_t at, void* data, std::size_t length) const {
    auto* bytes = static_cast<uint8_t*>(data);
    const std::size_t start = static_cast<std::size_t>(at % CAPACITY);
    const std::size_t first = std::min(length, CAPACITY - start);
    std::memcpy(bytes, ring_.get() + start, first);
    std::memcpy(bytes + first, ring_.get(), length - first);
}

void PpTrafficLog::Append(PpDirection direction, uint64_t passes, const uint8_t* bytes,
                          std::size_t length) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t free = CAPACITY - (head - tail_.load(std::memory_order_acquire));
    const std::size_t dropRecord = droppedSince_ != 0 ? HEADER_BYTES + sizeof droppedSince_ : 0;
    if (HEADER_BYTES + length + dropRecord > free) {
        if (droppedSince_ == 0) {
            droppedAt_ = passes;
        }
        droppedSince_ += length;
        return;
    }
    uint64_t at = head;
    const auto putRecord = [&](PpDirection d, uint64_t when, const void* data, uint32_t n) {
        const auto kind = static_cast<uint8_t>(d);
        Put(at, &kind, 1);
        Put(at + 1, &n, 4);
        Put(at + 5, &when, 8);
        if (n != 0) {
            Put(at + HEADER_BYTES, data, n);
        }
        at += HEADER_BYTES + n;
    };
    if (droppedSince_ != 0) {
        putRecord(PpDirection::Dropped, droppedAt_, &droppedSince_, sizeof droppedSince_);
        droppedSince_ = 0;
    }
    putRecord(direction, passes, bytes, static_cast<uint32_t>(length));
    head_.store(at, std::memory_order_release);
}

void PpTrafficLog::Drain(std::vector<PpTrafficChunk>& out) {
    const uint64_t head = head_.load(std::memory_order_acquire);
    uint64_t at = tail_.load(std::memory_order_relaxed);
    while (at < head) {
        uint8_t kind = 0;
        uint32_t n = 0;
        PpTrafficChunk chunk;
        Get(at, &kind, 1);
        Get(at + 1, &n, 4);
        Get(at + 5, &chunk.passes, 8);
        chunk.direction = static_cast<PpDirection>(kind);
        if (chunk.direction == PpDirection::Dropped) {
            Get(at + HEADER_BYTES, &chunk.count, sizeof chunk.count);
        } else if (n != 0) {
            chunk.bytes.resize(n);
            Get(at + HEADER_BYTES, chunk.bytes.data(), n);
        }
        at += HEADER_BYTES + n;
        out.push_back(std::move(chunk));
    }
    tail_.store(at, std::memory_order_release);
}

std::size_t PpTrafficLog::Used() const {
    return static_cast<std::size_t>(head_.load(std::memory_order_acquire) -
                                    tail_.load(std::memory_order_acquire));
}

void TrafficHost::Watch(const PpReceiveRing& rx, const LoopCounters& clock) {
    rx_ = &rx;
    clock_ = &clock;
    seen_ = rx.writePos;
    shadow_ = rx.data;
}

void TrafficHost::EnableLog() {
    if (log_ == nullptr) {
        log_ = std::make_unique<PpTrafficLog>();
        scratch_.reserve(PpReceiveRing::Size());
    }
}

uint64_t TrafficHost::Passes() const {
    return clock_ != nullptr ? clock_->passes : 0;
}

void TrafficHost::TakeReceived() {
    const uint16_t write = rx_->writePos;
    const uint64_t now = Passes();
    // Since the last look that found bytes: looks in between found none, so
    // this can only overstate the time the line had, never miss a lap.
    const uint64_t since = now - lookedAt_;
    lookedAt_ = now;
    // The reader's own steps (RingBuffer::Get), on a private position.
    constexpr std::size_t N = PpReceiveRing::Size();
    scratch_.clear();
    uint16_t at = seen_;
    while (at != write) {
        if (at >= N) {
            at = 0;
            if (at == write) {
                break;
            }
        }
        scratch_.push_back(rx_->data[at]);
        shadow_[at] = rx_->data[at];
        ++at;
    }
    seen_ = write;
    // Only a look long after the last can have been lapped; then the ring
    // outside the new bytes tells: it still holds what was seen, unless the
    // line went round it.
    if (since >= RING_WRAP_PASSES && scratch_.size() < N) {
        const std::size_t end = write >= N ? 0 : write;
        for (std::size_t k = 0; k < N - scratch_.size(); ++k) {
            const std::size_t i = (end + k) % N;
            if (rx_->data[i] != shadow_[i]) {
                log_->Append(PpDirection::Missed, now, nullptr, 0);
                shadow_ = rx_->data;
                break;
            }
        }
    }
    log_->Append(PpDirection::Received, now, scratch_.data(), scratch_.size());
}

void TrafficHost::PpWrite(const uint8_t* bytes, uint16_t length) {
    if (log_ != nullptr) {
        SampleReceived(); // what the station heard comes before what it says
        log_->Append(PpDirection::Sent, Passes(), bytes, length);
    }
    Inner().PpWrite(bytes, length);
}

} // namespace skerry
