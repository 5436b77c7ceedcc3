// SPDX-License-Identifier: MIT
#include "kernel/ring_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace skerry::test {
namespace {

std::vector<uint8_t> Drain(RingBuffer<1500>& ring) {
    std::vector<uint8_t> out;
    uint8_t b = 0;
    while (ring.Get(b)) {
        out.push_back(b);
    }
    return out;
}

TEST(RingBuffer, ReadsBackInOrderAcrossTheWrap) {
    RingBuffer<1500> ring{};
    for (int i = 0; i < 1000; ++i) {
        ring.Put(static_cast<uint8_t>(i));
    }
    EXPECT_EQ(Drain(ring).size(), 1000u);
    std::vector<uint8_t> sent;
    for (int i = 0; i < 1000; ++i) {
        sent.push_back(static_cast<uint8_t>(i * 7));
        ring.Put(sent.back());
    }
    EXPECT_EQ(Drain(ring), sent);
}

TEST(RingBuffer, TheWriterWrapsBeforeTheStore) {
    RingBuffer<1500> ring{};
    for (int i = 0; i < 1500; ++i) {
        ring.Put(1);
    }
    EXPECT_EQ(ring.writePos, 1500) << "rests one past the end after the last array byte";
    ring.Put(0xEE);
    EXPECT_EQ(ring.data[0], 0xEE) << "the 1501st byte lands at the start";
    EXPECT_EQ(ring.writePos, 1);
}

TEST(RingBuffer, AWriterExactlyNAheadReadsEmpty) {
    RingBuffer<1500> ring{};
    uint8_t b = 0;
    ring.Put(2);
    ASSERT_TRUE(ring.Get(b));
    for (int i = 0; i < 1500; ++i) {
        ring.Put(3);
    }
    // 1500 bytes ahead of the reader: the positions meet again and nothing reads.
    EXPECT_TRUE(ring.Empty());
    EXPECT_FALSE(ring.Get(b));
    ring.Put(4); // the next byte is readable again, alone
    EXPECT_EQ(Drain(ring), (std::vector<uint8_t>{4}));
}

TEST(RingBuffer, ReaderAtTheEndFollowsTheWriterToTheStart) {
    RingBuffer<1500> ring{};
    for (int i = 0; i < 1500; ++i) {
        ring.Put(4);
    }
    EXPECT_EQ(Drain(ring).size(), 1500u);
    EXPECT_EQ(ring.readPos, 1500);
    ring.Put(9);
    EXPECT_EQ(Drain(ring), (std::vector<uint8_t>{9}));
}

} // namespace
} // namespace skerry::test
