// SPDX-License-Identifier: MIT
// The receive queues between a port's clients and the station: bounded per
// client, turns a line at a time, and a line a departing client left open is
// closed so that the station drops it. Fed into a real station at the line's
// rate, so each case shows what the station made of the bytes.
#include "host/port/receive_mux.h"
#include "kernel/hex_digits.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace skerry {
namespace {

constexpr std::string_view VERSION_REPLY = "$PKWO,2,1,Skerrylamp-S V2.0.4\r\n";

std::size_t Count(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

struct MuxRig : test::StationFixture {
    ReceiveMux mux{loop.inbox()};
    bool roomCalled = false;
    int sourceRoomCalls = 0;

    MuxRig() {
        // As the port does: the listener only marks, the pump runs afterwards.
        loop.inbox().SetPpRoomListener([this] { roomCalled = true; });
    }
    ~MuxRig() { loop.inbox().SetPpRoomListener({}); }

    ReceiveMux::SourceId Add() {
        return mux.AddSource([this] { ++sourceRoomCalls; });
    }
    std::size_t Offer(ReceiveMux::SourceId id, std::string_view text) {
        return mux.Offer(id, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // The processor loop's side, a byte at a time with the station's tasks run
    // after each, as the line's rate leaves time for; the pump after each room call.
    void Run() {
        for (int round = 0; round < 100000; ++round) {
            PpLineFeed feed;
            loop.inbox().TakePpBytes(feed);
            for (uint16_t i = 0; i < feed.count; ++i) {
                taken.push_back(static_cast<char>(feed.bytes[i]));
                PpReceiveByte(st, feed.bytes[i]);
                DrainTasks();
            }
            if (roomCalled) {
                roomCalled = false;
                mux.Pump();
            } else if (feed.count == 0) {
                return;
            }
        }
    }

    std::string taken; // every byte the station has received, in order
};

TEST(ReceiveMuxTest, AFloodingClientCannotKeepAnotherClientsLineWaiting) {
    MuxRig rig;
    const auto flood = rig.Add();
    const auto query = rig.Add();
    const std::string junk(ReceiveMux::SOURCE_CAPACITY, 'x');
    ASSERT_EQ(rig.Offer(flood, junk), junk.size()) << "straight into the inbox";
    ASSERT_EQ(rig.Offer(flood, junk), junk.size()) << "waits in its own queue";
    EXPECT_EQ(rig.Offer(flood, junk), 0U) << "full: the client is not read any more";
    ASSERT_EQ(rig.Offer(query, "$PKWO,2,0\r\n"), 11U);

    rig.Run();
    EXPECT_EQ(Count(rig.host.ppOutput, VERSION_REPLY), 1U);
    const std::string& seen = rig.taken;
    const auto at = seen.find("$PKWO,2,0\r");
    ASSERT_NE(at, std::string::npos) << "the query reached the station whole";
    // It waited only for what the inbox already held and the rest of one turn.
    EXPECT_LE(at, HostInbox::PP_CAPACITY + ReceiveMux::RUN_LIMIT);
    EXPECT_EQ(rig.sourceRoomCalls, 1) << "the flooder is told once that it may send again";
}

TEST(ReceiveMuxTest, QueuedBytesComeOutWholeAndInOrderAcrossRefusals) {
    MuxRig rig;
    const auto a = rig.Add();
    std::string sent;
    for (int i = 0; sent.size() < 3 * ReceiveMux::SOURCE_CAPACITY; ++i) {
        sent += "$PKWO,2," + std::to_string(i) + "\r\n";
    }
    // Offered as a reader would: what is not taken is offered again after the room call.
    std::size_t offered = 0;
    for (int round = 0; round < 100 && offered < sent.size(); ++round) {
        offered += rig.Offer(a, std::string_view(sent).substr(offered));
        rig.Run();
    }
    ASSERT_EQ(offered, sent.size());
    EXPECT_EQ(rig.taken, sent);
    EXPECT_EQ(rig.mux.Queued(a), 0U);
    EXPECT_GE(rig.sourceRoomCalls, 2);
}

// What the station makes of a line that a client leaves half sent, and of one
// that a client that stays finishes later, as the next client's bytes follow.
TEST(ReceiveMuxTest, ALineLeftOpenByADepartingClientIsDropped) {
    // "$PKWO,1,43,2,0" sets trace level 2.
    const auto checksum = [](std::string_view body) {
        uint8_t sum = 0;
        for (char c : body) {
            sum ^= static_cast<uint8_t>(c);
        }
        return std::string{UPPER_HEX_DIGITS[sum >> 4], UPPER_HEX_DIGITS[sum & 15]};
    };
    const std::string withSum = "$PKWO,1,43,2,0*" + checksum("PKWO,1,43,2,0");
    const struct {
        const char* name;
        std::string first;
        bool firstLeaves;
        std::string second;
        uint8_t debugLevel;
        std::size_t versionReplies;
    } cases[] = {
        {"half a command", "$PKWO,1,43,2", true, ",0\r\n", 0, 0},
        {"a command with its checksum, no CR", withSum, true, "\r\n", 0, 0},
        {"stray bytes after a finished sentence", "$PKWO,2,0\r\nx", true, "\r\n", 0, 1},
        {"a lone dollar", "$", true, "PKWO,2,0\r\n", 0, 0},
        {"a client that stays has its line joined", "$PKWO,1,43,2", false, ",0\r\n", 2, 0},
        {"a finished line needs no closing", "$PKWO,1,43,2,0\r\n", true, "$PKWO,2,0\r\n", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MuxRig rig;
        const auto first = rig.Add();
        const auto second = rig.Add();
        rig.Offer(first, c.first);
        rig.Run();
        if (c.firstLeaves) {
            rig.mux.EndSource(first);
        }
        rig.Offer(second, c.second);
        rig.Run();
        EXPECT_EQ(rig.st.debugLevel, c.debugLevel) << rig.taken;
        EXPECT_EQ(Count(rig.host.ppOutput, VERSION_REPLY), c.versionReplies) << rig.taken;
        // Whatever follows starts a sentence afresh and is answered.
        rig.Offer(second, "$PKWO,2,0\r\n");
        rig.Run();
        EXPECT_EQ(Count(rig.host.ppOutput, VERSION_REPLY), c.versionReplies + 1);
    }
}

TEST(ReceiveMuxTest, ADepartingClientsQueuedLinesStillReachTheStation) {
    MuxRig rig;
    const auto a = rig.Add();
    const auto b = rig.Add();
    const std::string junk(HostInbox::PP_CAPACITY, 'x');
    rig.Offer(b, junk); // the inbox is full: a's bytes must wait in a's queue
    rig.Offer(a, "$PKWO,2,0\r\n$PKWO,1,43,2");
    rig.mux.EndSource(a);
    rig.Offer(b, ",0\r\n");
    rig.Run();
    EXPECT_EQ(Count(rig.host.ppOutput, VERSION_REPLY), 1U) << "a's finished line acted";
    EXPECT_EQ(rig.st.debugLevel, 0) << "a's half line was closed before b's bytes came";
}

} // namespace
} // namespace skerry
