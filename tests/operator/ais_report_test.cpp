// SPDX-License-Identifier: MIT
#include "operator/ais_report.h"
#include "operator/met_hydro_fields.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace skerry::op {
namespace {

// Checks AIS reports from sentence to decoded record, and on to the text and JSON shown to the
// operator. Sentences pass through ParseSentence into an AisAssembler, which holds fragments until
// a message is complete or a problem is found; DecodeMessage then reads the joined bits. Because
// the assembler remembers earlier fragments, their order matters and unrelated cases each use a
// new one. Other tests start from station records and run the firmware's encoders, either through
// real sentences or by handing the payload bits straight to the decoder.
std::vector<AssemblyEvent> Feed(AisAssembler& a, std::initializer_list<const char*> lines) {
    std::vector<AssemblyEvent> all;
    for (const char* line : lines) {
        auto events = a.Take(ParseSentence(line));
        all.insert(all.end(), events.begin(), events.end());
    }
    return all;
}

TEST(AisReport, TheReadmesAtonReportDecodes) {
    AisAssembler a;
    const auto events =
        Feed(a, {"!AIVDO,2,1,0,B,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:0`@@kP0SSl,0*43",
                 "!AIVDO,2,2,0,B,U2842ADP0000,0*1B"});
    // The first fragment alone must give no event. Stopping here on a wrong count also protects
    // the indexing below.
    ASSERT_EQ(events.size(), 1U);
    ASSERT_EQ(events[0].kind, AssemblyEvent::Kind::Report);
    EXPECT_EQ(events[0].report.channel, 'B');
    // 48 characters and then 12, at six bits each: 288 + 72 = 360.
    EXPECT_EQ(events[0].report.bits.size(), 360U);
    const DecodedMessage m = DecodeMessage(events[0].report.bits);
    ASSERT_TRUE(m.aton);
    EXPECT_EQ(m.type, 21U);
    EXPECT_EQ(m.mmsi, 992351234U);
    EXPECT_EQ(m.aton->aidType, 5U);
    EXPECT_EQ(m.aton->name, "SKERRY DEMO");
    // Positions are in ten-thousandths of a minute, negative to the south: 15507792 is 1550.7792
    // minutes, or 25 degrees and 50.7792 minutes.
    EXPECT_EQ(m.aton->latitude, -15507792);
    EXPECT_EQ(m.aton->longitude, 16949818);
    EXPECT_EQ(FormatPosition(m.aton->latitude, true), "25 50.7792 S");
    EXPECT_EQ(FormatPosition(m.aton->longitude, false), "028 14.9818 E");
    EXPECT_EQ(m.aton->toBow, 10U);
    EXPECT_EQ(m.aton->toStern, 5U);
    EXPECT_EQ(m.aton->epfd, 1U);
    EXPECT_EQ(m.aton->second, 39U);
    EXPECT_TRUE(m.aton->assigned);

    const auto j = ReportJson(events[0].report, m, "tcp:x", "");
    // JSON gives signed decimal degrees instead: 1550.7792 / 60 = 25.84632, with the minus sign
    // for south.
    EXPECT_EQ(j["lat"], -25.84632);
    EXPECT_EQ(j["lon"], 28.249697);
    EXPECT_EQ(j["aid_type_text"], "Light, without sectors");
    EXPECT_EQ(j["channel"], "B");
}

TEST(AisReport, TheMetHydroExampleDecodesInTheStationsUnits) {
    AisAssembler a;
    const auto events =
        Feed(a, {"!AIVDO,2,1,1,B,8>jHD0P0@jtVjwv5sU7AS2D>S7oJgR=EI0N1QJ00000000tI,0*14",
                 "!AIVDO,2,2,1,B,p1A;r@EAGP0,2*3E"});
    ASSERT_EQ(events.size(), 1U);
    const DecodedMessage m = DecodeMessage(events[0].report.bits);
    ASSERT_TRUE(m.binary);
    EXPECT_EQ(m.binary->dac, 1U);
    EXPECT_EQ(m.binary->fi, 3U);
    const MetHydroReport& h = m.binary->metHydro;
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.latitude, 3090123);
    EXPECT_EQ(h.longitude, -62500);
    EXPECT_EQ(h.day, 20U);
    EXPECT_EQ(h.hour, 14U);
    EXPECT_EQ(h.minute, 35U);
    const auto j = ReportJson(events[0].report, m, "d", "");
    // Two's complement as the station sends it; tenths and the pressure offset resolved.
    EXPECT_EQ(j["airtemp"], -3.5);
    EXPECT_EQ(j["dewpoint"], -6.0);
    EXPECT_EQ(j["pressure"], 1013);
    EXPECT_EQ(j["wdir"], 270);
    EXPECT_EQ(j["visibility"], 10.0);
    EXPECT_EQ(j["waterlevel"], 1.5);
    EXPECT_EQ(j["cdir"], 90);
    EXPECT_EQ(j["watertemp"], 8.5);
    EXPECT_EQ(j["salinity"], 35.0);
    EXPECT_EQ(j["seastate"], 4);
    // The message carries a day but no month or year, so the timestamp starts at the day.
    EXPECT_EQ(j["timestamp"], "20T14:35Z");
    // The count before the colon is the bits left after the 40-bit header and the 16 bits of DAC
    // and FI: 352 - 56 = 296. The hex starts with the latitude, 3090123 being 0x2F26CB.
    EXPECT_EQ(j["data"].get<std::string>().substr(0, 8), "296:2f26");
}

// The firmware's own encoder and VDO writer against the decoder.
TEST(AisReport, WhatTheFirmwareEncodesDecodesToTheRecord) {
    test::StationFixture f;
    StationConfig& c = f.st.config;
    c.mmsi = 992351234;
    c.atonType = 31;
    // All twenty characters are used and no terminator is copied, so the name's end must come from
    // the field's length.
    std::memcpy(c.name.data(), "ABCDEFGHIJKLMNOPQRST", 20); // the whole twenty
    std::memcpy(c.nameExtension.data(), "EXT-1", 5);
    c.positionAccuracy = 1;
    c.longitude = -625000;
    c.latitude = 30901234;
    // Four distances in one word: 10 << 21 | 5 << 12 | 3 << 6 | 2. The last two come back below as
    // port and starboard.
    c.dimensionWord = 0x014050C2;
    c.epfdType = 1;
    c.timeStamp = 38;
    c.offPosition = 1;
    c.atonStatus = 0x81;
    c.virtualFlag = 1;
    std::array<uint8_t, MSG21_PAYLOAD_BYTES> payload{};
    EncodeMsg21(payload, c);
    AisAssembler a;
    std::vector<AssemblyEvent> events;
    // Fragment 1 has to be taken first, or the assembler would report the second as lacking what
    // came before it.
    for (char number : {'1', '2'}) {
        // The first sentence carries 36 bytes, 288 bits or 48 characters, and the second the next
        // 72 bits. Both counts divide by eight and by six, so the cut splits neither a byte nor a
        // character.
        const std::size_t from = number == '1' ? 0 : 36;
        const uint16_t bits = number == '1' ? 288 : 72;
        const uint8_t length = BuildVdoSentence(
            f.st, '2', number, '3', 'A', std::span<const uint8_t>(payload).subspan(from), bits);
        // The sentence is left in the station's own buffer, and the returned length says how much
        // of it belongs to this fragment.
        const std::string line(f.st.longSentence.text.data(), length);
        for (auto& e : a.Take(ParseSentence(line))) {
            events.push_back(e);
        }
    }
    ASSERT_EQ(events.size(), 1U);
    const DecodedMessage m = DecodeMessage(events[0].report.bits);
    // From here the decoded values must equal what was put into the configuration, so a field
    // shifted by the encoder or the decoder shows up.
    ASSERT_TRUE(m.aton) << m.problem;
    EXPECT_EQ(m.aton->aidType, 31U);
    EXPECT_EQ(m.aton->name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(m.aton->nameExtension, "EXT-1");
    EXPECT_TRUE(m.aton->accuracy);
    EXPECT_EQ(m.aton->longitude, -625000);
    EXPECT_EQ(m.aton->latitude, 30901234);
    EXPECT_EQ(m.aton->toPort, 3U);
    EXPECT_EQ(m.aton->toStarboard, 2U);
    EXPECT_TRUE(m.aton->offPosition);
    EXPECT_EQ(m.aton->regional, 0x81U);
    EXPECT_TRUE(m.aton->virtualAid);
    // gpsd's rule: a name that fills its twenty characters continues in the extension.
    EXPECT_EQ(ReportJson(events[0].report, m, "d", "")["name"], "ABCDEFGHIJKLMNOPQRSTEXT-1");
}

// Unpacks bytes into one element per bit, highest bit first, the order in which the message fields
// are laid out: 0x81 becomes 1,0,0,0,0,0,0,1. It lets a test decode an encoder's payload without
// sentences or an assembler.
AisBits BitsOf(std::span<const uint8_t> payload) {
    AisBits bits;
    for (uint8_t byte : payload) {
        for (int i = 7; i >= 0; --i) {
            bits.push_back(static_cast<uint8_t>(byte >> i & 1));
        }
    }
    return bits;
}

// Observations the station was sent as "not available" (or never sent an
// available value for) are shown as such, not as a value.
TEST(AisReport, NotAvailableObservationsAreShownAsNotAvailable) {
    test::StationFixture f;
    MetHydroRecord& r = f.st.metHydro;
    r.mmsi = 992351234;
    // Day, hour and minute are packed into one word, with six bits for the minute and five for the
    // hour: 40960 + 896 + 35 = 41891.
    r.utcTime = 20 << 11 | 14 << 6 | 35;
    r.AWS = 127;  // all ones of seven bits
    r.WND = 360;  // a direction past 359
    r.AT = -1024; // the most negative of eleven bits
    r.RH = 101;   // a humidity past 100 %
    // This gust and the pressure below are ordinary values, showing that only the unavailable
    // observations are marked.
    r.WGT = 18;
    r.AP = 213;
    std::array<uint8_t, MSG8_PAYLOAD_BYTES> payload{};
    EncodeMsg8(payload, r);
    const AisReport report{"AIVDO", 'A', {}, BitsOf(payload)};
    const DecodedMessage m = DecodeMessage(report.bits);
    ASSERT_TRUE(m.binary && m.binary->metHydro.valid) << m.problem;
    const std::string text = ReportText(report, m);
    // The newline ends each expected line, so a longer value or an added unit does not match. The
    // tendency is not set above and must read as 0, since zero is a real value there.
    for (const char* line :
         {"  wind_speed not available\n", "  wind_direction not available\n",
          "  air_temperature not available\n", "  relative_humidity not available\n",
          "  wind_gust 18 kn\n", "  air_pressure 1013 hPa\n", "  air_pressure_tendency 0\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    const auto j = ReportJson(report, m, "d", "");
    // Array comparison depends on order, so the names must come in this sequence.
    EXPECT_EQ(j["not_available"],
              nlohmann::ordered_json::array({"wspeed", "wdir", "airtemp", "humidity"}));
    EXPECT_EQ(j["wgust"], 18);
}

// The station's time of a report: what the report carries, never the PC's clock.
TEST(AisReport, TheStationsUtcIsWhatTheReportGives) {
    test::StationFixture f;
    MetHydroRecord& r = f.st.metHydro;
    std::array<uint8_t, MSG8_PAYLOAD_BYTES> payload8{};
    r.utcTime = 20 << 11 | 14 << 6 | 35;
    EncodeMsg8(payload8, r);
    // Decoded before the same payload array is encoded again below, so each message keeps its own
    // time.
    const DecodedMessage met = DecodeMessage(BitsOf(payload8));
    // Day 0, hour 24 and minute 60 lie just outside the valid ranges and mean that no time is
    // known.
    r.utcTime = 0 << 11 | 24 << 6 | 60; // day, hour and minute not available
    EncodeMsg8(payload8, r);
    const DecodedMessage metNone = DecodeMessage(BitsOf(payload8));

    StationConfig& c = f.st.config;
    std::array<uint8_t, MSG21_PAYLOAD_BYTES> payload21{};
    c.timeStamp = 37;
    EncodeMsg21(payload21, c);
    const DecodedMessage aton = DecodeMessage(BitsOf(payload21));
    c.timeStamp = 61; // the receiver in manual mode: no second
    EncodeMsg21(payload21, c);
    const DecodedMessage atonNone = DecodeMessage(BitsOf(payload21));

    // The messages are held by reference, so they must outlive the table. In the last row both
    // sources give second 37, but only the tag, a count of seconds since 1970, can supply the date
    // and hour.
    const struct {
        const char* name;
        const DecodedMessage& message;
        std::optional<int64_t> tag;
        const char* expected;
    } cases[] = {
        {"message 8", met, std::nullopt, "UTC day 20 14:35"},
        {"message 8 without a time", metNone, std::nullopt, "UTC not available"},
        {"message 21", aton, std::nullopt, "UTC second 37"},
        {"message 21 without a second", atonNone, std::nullopt, "UTC not available"},
        // A tag block's time is the whole of it, whatever the message says.
        {"tag block", aton, 1717243237, "2024-06-01T12:00:37Z"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(StationUtcText(k.message, k.tag), k.expected);
    }
}

TEST(AisReport, DamagedAndIncompleteReportsAreShownAsSuch) {
    const char* first = "!AIVDO,2,1,0,B,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:0`@@kP0SSl,0*43";
    const char* second = "!AIVDO,2,2,0,B,U2842ADP0000,0*1B";
    // A valid checksum is added to this line and the next, so that they fail for the missing
    // fields and for the character outside the payload alphabet, not for the checksum.
    const std::string cutShort = WithChecksum("!AIVDO,2,2,0,B");
    const std::string badPayload = WithChecksum("!AIVDO,1,1,,A,{{{,0");
    // A repeated first fragment displaces the waiting one, which gives a problem, and the second
    // fragment then completes the newer one, giving a report. In the mixed pair, changing AIVDO to
    // AIVDM makes the old checksum wrong; the first fragment is still waiting and adds no event.
    const struct {
        std::vector<const char*> lines;
        std::vector<std::string> problems; // in order; "" for a report
    } cases[] = {
        {{"!AIVDO,2,2,0,B,U2842ADP0000,0*1C"}, {"bad checksum"}},
        {{"!AIVDO,2,2,0,B,U2842ADP0000,0"}, {"no checksum"}},
        {{cutShort.c_str()}, {"cut short"}},
        {{second}, {"without the fragments before it"}},
        {{first, first, second}, {"incomplete: fragment 2 of 2 never came", ""}},
        {{"!AIVDO,2,1,0,B,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:0`@@kP0SSl,0*43",
          "!AIVDM,2,2,0,B,U2842ADP0000,0*1B"},
         {"bad checksum"}},
        {{badPayload.c_str()}, {"malformed"}},
    };
    for (const auto& c : cases) {
        // A new assembler for each case, as a fragment left waiting would change the events of the
        // next.
        AisAssembler a;
        std::vector<AssemblyEvent> events;
        for (const char* line : c.lines) {
            for (auto& e : a.Take(ParseSentence(line))) {
                events.push_back(e);
            }
        }
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(events.size(), c.problems.size()) << c.lines.front();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (c.problems[i].empty()) {
                EXPECT_EQ(events[i].kind, AssemblyEvent::Kind::Report);
            } else {
                EXPECT_EQ(events[i].kind, AssemblyEvent::Kind::Problem);
                EXPECT_NE(events[i].problem.find(c.problems[i]), std::string::npos)
                    << events[i].problem;
            }
        }
    }
    AisAssembler waiting;
    EXPECT_TRUE(waiting.Take(ParseSentence(first)).empty());
    // Flush hands over the fragment still waiting when input ends, and clears it, so the second
    // call has nothing to return.
    const auto flushed = waiting.Flush();
    ASSERT_TRUE(flushed);
    EXPECT_EQ(flushed->report.sentences.size(), 1U);
    EXPECT_FALSE(waiting.Flush());
}

TEST(AisReport, AShortPayloadIsReportedNotDecoded) {
    AisBits bits;
    // 37 characters give 222 bits, fewer than the 272 a message 21 needs. The name would fit, yet
    // no partial record may be returned, only a problem naming the minimum.
    ASSERT_TRUE(DearmourPayload("E>jHD0RaURa9<h22VWP0000000010b8rpVgF0", 0, bits));
    const DecodedMessage m = DecodeMessage(bits);
    EXPECT_FALSE(m.aton);
    EXPECT_NE(m.problem.find("at least 272"), std::string::npos) << m.problem;
}

} // namespace
} // namespace skerry::op
