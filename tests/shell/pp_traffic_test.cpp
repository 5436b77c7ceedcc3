// SPDX-License-Identifier: MIT
// The presentation port's traffic as a monitor sees it: the log's hand-over
// between threads, and the tap on a running station.
#include "host/station/pp_traffic.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace skerry::test {
namespace {

std::vector<PpTrafficChunk> DrainAll(PpTrafficLog& log) {
    std::vector<PpTrafficChunk> chunks;
    log.Drain(chunks);
    return chunks;
}

void Append(PpTrafficLog& log, PpDirection d, uint64_t passes, const std::string& text) {
    log.Append(d, passes, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(PpTrafficLogTest, ChunksComeOutWholeAndInOrderAcrossTheWrap) {
    PpTrafficLog log;
    const std::string big(PpTrafficLog::CAPACITY / 3, 'x');
    uint64_t expected = 0;
    // Seven thirds of the capacity: every record after the third wraps somewhere.
    for (uint64_t i = 0; i < 7; ++i) {
        Append(log, i % 2 == 0 ? PpDirection::Sent : PpDirection::Received, i, big + char('0' + i));
        for (const PpTrafficChunk& c : DrainAll(log)) {
            EXPECT_EQ(c.passes, expected);
            EXPECT_EQ(c.direction, expected % 2 == 0 ? PpDirection::Sent : PpDirection::Received);
            EXPECT_EQ(c.bytes, big + char('0' + expected));
            ++expected;
        }
    }
    EXPECT_EQ(expected, 7u);
    EXPECT_EQ(log.Used(), 0u);
}

TEST(PpTrafficLogTest, WhatDoesNotFitIsCountedAndSaidWhereItWasLeftOut) {
    PpTrafficLog log;
    // Ten bytes of room are left.
    const std::string big(PpTrafficLog::CAPACITY - PpTrafficLog::RECORD_HEADER - 10, 'a');
    Append(log, PpDirection::Sent, 1, big);
    Append(log, PpDirection::Sent, 2, "$A\r\n"); // no room: left out
    Append(log, PpDirection::Sent, 3, "$B\r\n"); // nor for it and the gap's record
    std::vector<PpTrafficChunk> chunks = DrainAll(log);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].passes, 1u);
    Append(log, PpDirection::Received, 4, "$C\r");
    chunks = DrainAll(log);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].direction, PpDirection::Dropped);
    EXPECT_EQ(chunks[0].count, 8u);
    EXPECT_EQ(chunks[0].passes, 2u); // where the gap began
    EXPECT_EQ(chunks[1].bytes, "$C\r");
}

TEST(PpTrafficLogTest, AProducerThreadAndAConsumerThreadAccountForEveryByte) {
    PpTrafficLog log;
    constexpr uint64_t COUNT = 200000;
    std::atomic<uint64_t> produced{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (uint64_t i = 0; i < COUNT; ++i) {
            const std::string text = "$PKWO,3," + std::to_string(i) + "\r\n";
            Append(log, PpDirection::Sent, i, text);
            produced += text.size();
        }
        done = true;
    });
    uint64_t delivered = 0;
    uint64_t dropped = 0;
    int64_t last = -1;
    // Whatever the scheduling: every byte is delivered or counted as left
    // out, and what is delivered is whole and in order.
    while (!done || log.Used() != 0) {
        for (const PpTrafficChunk& c : DrainAll(log)) {
            if (c.direction == PpDirection::Dropped) {
                dropped += c.count;
                continue;
            }
            ASSERT_GT(static_cast<int64_t>(c.passes), last);
            last = static_cast<int64_t>(c.passes);
            ASSERT_EQ(c.bytes, "$PKWO,3," + std::to_string(c.passes) + "\r\n");
            delivered += c.bytes.size();
        }
    }
    producer.join();
    // A gap still open at the end is told with the next record that fits.
    Append(log, PpDirection::Sent, COUNT, "$END\r\n");
    const std::vector<PpTrafficChunk> tail = DrainAll(log);
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back().bytes, "$END\r\n");
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
        ASSERT_EQ(tail[i].direction, PpDirection::Dropped);
        dropped += tail[i].count;
    }
    EXPECT_EQ(delivered + dropped, produced.load());
}

// A started station whose host is tapped, on the recording host.
struct TappedStation {
    RecordingHost inner;
    TrafficHost host{inner};
    Station st{host};
    LoopPeripherals peripherals;
    ProcessorLoop loop{st, peripherals};

    TappedStation() {
        host.Watch(st.ppChannel.rx, loop.counters());
        host.EnableLog();
        FirmwareStart(st);
        loop.Start();
    }
    void Post(const std::string& text) {
        ASSERT_EQ(
            loop.inbox().PostPpBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            text.size());
    }
    std::vector<PpTrafficChunk> Drain() { return DrainAll(*host.Log()); }
};

// Received bytes joined, and the direction of each chunk in order.
struct Traffic {
    std::string received;
    std::string sequence; // R and S per chunk
    std::vector<std::string> sent;
    std::vector<std::string> receivedBefore; // per chunk: what had been received before it
    int missed = 0;
};

Traffic Summarise(const std::vector<PpTrafficChunk>& chunks) {
    Traffic t;
    uint64_t last = 0;
    for (const PpTrafficChunk& c : chunks) {
        EXPECT_GE(c.passes, last) << "station time runs backwards in the log";
        last = c.passes;
        t.receivedBefore.push_back(t.received);
        switch (c.direction) {
        case PpDirection::Received:
            t.received += c.bytes;
            t.sequence += 'R';
            break;
        case PpDirection::Sent:
            t.sent.push_back(c.bytes);
            t.sequence += 'S';
            break;
        case PpDirection::Missed:
            ++t.missed;
            break;
        case PpDirection::Dropped:
            ADD_FAILURE() << "nothing should be dropped here";
            break;
        }
    }
    return t;
}

TEST(TrafficHostTest, TheStationsWordsAndWhatItHeardComeInTheirOrder) {
    TappedStation s;
    s.Post("$PKWO,2,0\r\n");
    s.loop.RunPasses(20000);
    const Traffic t = Summarise(s.Drain());
    // The greeting, the query as received, then the reply; its LF comes after.
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0], "$PKWO,2,1,Skerrylamp-S V2.0.4\r\n");
    EXPECT_EQ(t.sent[1], "$PKWO,2,1,Skerrylamp-S V2.0.4\r\n");
    EXPECT_EQ(t.received, "$PKWO,2,0\r\n");
    EXPECT_EQ(t.sequence.front(), 'S');
    const std::size_t reply = t.sequence.rfind('S');
    EXPECT_EQ(t.receivedBefore[reply], "$PKWO,2,0\r");
    EXPECT_EQ(t.missed, 0);
    // The port itself got the same bytes.
    EXPECT_EQ(s.inner.ppOutput, t.sent[0] + t.sent[1]);
}

TEST(TrafficHostTest, UntilAMonitorAsksNothingIsLogged) {
    RecordingHost inner;
    TrafficHost host{inner};
    Station st{host};
    LoopPeripherals peripherals;
    ProcessorLoop loop{st, peripherals};
    host.Watch(st.ppChannel.rx, loop.counters());
    FirmwareStart(st);
    loop.Start();
    EXPECT_EQ(host.Log(), nullptr);
    EXPECT_EQ(inner.ppOutput, "$PKWO,2,1,Skerrylamp-S V2.0.4\r\n");
}

// The ring and the clock by hand: a look long after the last, with the ring
// changed beyond its new bytes, marks the place; a long gap alone does not.
TEST(TrafficHostTest, AnUnseenLapOfTheReceiveRingIsMarked) {
    RecordingHost inner;
    TrafficHost host{inner};
    PpReceiveRing rx{};
    rx.Reset();
    LoopCounters clock;
    host.Watch(rx, clock);
    host.EnableLog();
    const auto put = [&rx](const std::string& text) {
        for (const char c : text) {
            rx.Put(static_cast<uint8_t>(c));
        }
    };
    put("$PKWO,2,0\r\n");
    clock.passes = 1000;
    host.SampleReceived();
    // A quiet second, then one short line: nothing missed.
    clock.passes += 100000;
    put("$PKWO,2,6,5\r\n");
    host.SampleReceived();
    // More than the ring holds between two looks far apart.
    std::string stream;
    for (int i = 0; stream.size() < PpReceiveRing::Size() + 300; ++i) {
        stream += "$PKWO,2,2," + std::to_string(990000000 + i) + "\r\n";
    }
    clock.passes += 26 * stream.size();
    put(stream);
    host.SampleReceived();
    const Traffic t = Summarise(DrainAll(*host.Log()));
    EXPECT_EQ(t.missed, 1);
    EXPECT_EQ(t.sequence, "RRR");
    EXPECT_EQ(t.received.substr(0, 24), "$PKWO,2,0\r\n$PKWO,2,6,5\r\n");
    // What is seen after the mark is the newest part of the stream.
    EXPECT_EQ(t.received.substr(t.received.size() - 20), stream.substr(stream.size() - 20));
}

TEST(TrafficHostTest, ASampleAskedForBetweenHostCallsFindsTheBytes) {
    TappedStation s;
    s.Post("$PKWO,1,47,0,0\r\n");
    s.loop.RunPasses(300000);
    s.Drain();
    s.Post("$PKWO,2,6,5\r\n"); // taken silently
    s.loop.RunPasses(26 * 13 + 100);
    EXPECT_TRUE(Summarise(s.Drain()).received.empty()); // nobody looked yet
    s.loop.inbox().PostAction([&s](Station&) { s.host.SampleReceived(); });
    s.loop.RunPasses(1);
    const Traffic t = Summarise(s.Drain());
    EXPECT_EQ(t.received, "$PKWO,2,6,5\r\n");
    EXPECT_EQ(t.missed, 0);
}

} // namespace
} // namespace skerry::test
