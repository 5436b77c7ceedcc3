// SPDX-License-Identifier: MIT
// Reports laid out field by field, and the event definitions in words.
#include "operator/ais_fields.h"
#include "operator/event_text.h"
#include "operator/met_hydro_fields.h"

#include <gtest/gtest.h>

#include <map>

namespace skerry::op {
namespace {

// Turns report sentences into named fields, and event settings into English, and compares both
// with expected text. Report tests go through Decode, which keeps the assembled bits beside the
// message read from them, because MessageFields needs both. The resulting list is checked for its
// layout by ExpectTiling and for its texts by ValuesByName. Event tests need no sentences: Event
// builds a definition that is worded directly, or through a station configuration holding several.
struct Decoded {
    AisBits bits;
    DecodedMessage message;
};

Decoded Decode(std::initializer_list<const char*> lines) {
    AisAssembler a;
    Decoded d;
    // The lines must be the fragments of one message in order, since a later event replaces the
    // bits of an earlier one.
    for (const char* line : lines) {
        for (const AssemblyEvent& e : a.Take(ParseSentence(line))) {
            d.bits = e.report.bits;
        }
    }
    // Decoding waits until the loop ends because the bits arrive only with the last fragment.
    d.message = DecodeMessage(d.bits);
    return d;
}

// Fields follow each other without a gap or an overlap, from bit 0 to the end.
void ExpectTiling(const std::vector<AisField>& fields, std::size_t bits) {
    // Holds the bit where the next field must begin: MMSI starts at 8 and is 30 wide, so its
    // successor must start at 38.
    std::size_t at = 0;
    for (const AisField& f : fields) {
        EXPECT_EQ(f.start, at) << f.name;
        // An empty field would otherwise pass, because its neighbour could start at the same bit.
        EXPECT_GT(f.width, 0u) << f.name;
        at = f.start + f.width;
    }
    // Catches a list that stops before the payload does, which the checks inside the loop cannot
    // see.
    EXPECT_EQ(at, bits);
}

std::map<std::string, std::string> ValuesByName(const std::vector<AisField>& fields) {
    std::map<std::string, std::string> v;
    for (const AisField& f : fields) {
        // With a repeated name the first value stays, as emplace does not overwrite. A name that
        // is absent makes the tests' at() throw, which fails the test.
        v.emplace(f.name, f.value);
    }
    return v;
}

TEST(AisFields, AnAtonReportIsLaidOutOverEveryBit) {
    const Decoded d =
        Decode({"!AIVDO,2,1,0,B,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:0`@@kP0SSl,0*43",
                "!AIVDO,2,2,0,B,U2842ADP0000,0*1B"});
    const std::vector<AisField> fields = MessageFields(d.bits, d.message);
    ExpectTiling(fields, d.bits.size());
    const auto v = ValuesByName(fields);
    EXPECT_EQ(v.at("MMSI"), "992351234");
    // The quotation marks belong to the field's value.
    EXPECT_EQ(v.at("name"), "\"SKERRY DEMO\"");
    EXPECT_EQ(v.at("name extension"), "\"NORTH PIER\"");
    EXPECT_EQ(v.at("latitude"), "25 50.7792 S");
    EXPECT_EQ(v.at("type of AtoN"), "5 (Light, without sectors)");
    EXPECT_EQ(v.at("off-position indicator"), "no");
    // The bits shown for a field are the payload's own.
    for (const AisField& f : fields) {
        if (f.name == "MMSI") {
            EXPECT_EQ(f.start, 8u);
            // FieldBits gives the field as binary digits, so base 2 turns them back into the
            // number.
            EXPECT_EQ(std::stoul(FieldBits(d.bits, f), nullptr, 2), 992351234u);
        }
    }
}

TEST(AisFields, TheMetHydroMessageShowsEveryObservationInItsUnit) {
    const Decoded d =
        Decode({"!AIVDO,2,1,1,B,8>jHD0P0@jtVjwv5sU7AS2D>S7oJgR=EI0N1QJ00000000tI,0*14",
                "!AIVDO,2,2,1,B,p1A;r@EAGP0,2*3E"});
    ASSERT_TRUE(d.message.binary);
    ASSERT_TRUE(d.message.binary->metHydro.valid);
    const std::vector<AisField> fields = MessageFields(d.bits, d.message);
    ExpectTiling(fields, d.bits.size());
    const auto v = ValuesByName(fields);
    EXPECT_EQ(v.at("DAC"), "1");
    EXPECT_EQ(v.at("FI"), "3");
    for (const MetHydroField& f : MET_HYDRO_FIELDS) {
        EXPECT_TRUE(v.contains(f.fileName)) << f.fileName;
    }
    // Position of air pressure in MET_HYDRO_FIELDS; it must follow that table if its order
    // changes.
    const std::size_t ap = 7; // air pressure: the air carries hPa above 800
    EXPECT_EQ(v.at("air_pressure"), MetHydroValueText(ap, d.message.binary->metHydro.values[ap]));
}

TEST(AisFields, ObservationsReadInTheStationsUnits) {
    struct Case {
        const char* key;
        int32_t raw;
        const char* text;
    };
    // Raw values as transmitted: -123 tenths read as -12.3 C, 85 tenths as 8.5 nmi, and pressure
    // 213 + 800 as 1013 hPa.
    const Case cases[] = {
        {"AT", -123, "-12.3 C"}, {"AP", 213, "1013 hPa"}, {"SS", 3, "3 Beaufort"},
        {"APT", 2, "2"},         {"HV", 85, "8.5 nmi"},   {"WND", 270, "270 deg"},
    };
    for (const Case& c : cases) {
        std::size_t index = 0;
        // Only a match ends this search, so each key above must exist in the table. The
        // std::string makes it compare characters, not pointers.
        while (std::string(MET_HYDRO_FIELDS[index].xdrKey) != c.key) {
            ++index;
        }
        EXPECT_EQ(MetHydroValueText(index, c.raw), c.text) << c.key;
    }
}

TEST(AisFields, AShortPayloadEndsTheLayoutBeforeTheFieldItCannotHold) {
    Decoded d = Decode({"!AIVDO,2,1,0,B,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:0`@@kP0SSl,0*43",
                        "!AIVDO,2,2,0,B,U2842ADP0000,0*1B"});
    // The message was decoded from all 360 bits and stays complete, so only the shortened bits can
    // end the layout. The name takes bits 43 to 162, and 100 falls inside it.
    d.bits.resize(100); // into the name
    const std::vector<AisField> fields = MessageFields(d.bits, d.message);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.back().name, "type of AtoN");
    EXPECT_LE(fields.back().start + fields.back().width, 100u);
}

// Here bit counts from 1, with 1 meaning status bit 0. The thresholds are stored as doubles, which
// suits the voltage conditions.
EventDefinition Event(uint8_t bit, uint8_t condition, uint8_t input, double t1, double t2) {
    EventDefinition e{};
    e.statusBit = bit;
    e.condition = condition;
    e.input = input;
    e.threshold1.SetDouble(t1);
    e.threshold2.SetDouble(t2);
    return e;
}

TEST(EventText, EachConditionReadsAsThePanelNamesIt) {
    EXPECT_EQ(EventText(Event(1, 1, 2, 3.5, 0)), "A2: voltage is greater than 3.50 V");
    EXPECT_EQ(EventText(Event(1, 3, 1, 1, 2.25)), "A1: voltage is between 1.00 V and 2.25 V");
    EXPECT_EQ(EventText(Event(1, 5, 6, 0, 0)), "S2: input status is high");
    EXPECT_EQ(EventText(Event(1, 0, 0, 0, 0)), "not used");
    EXPECT_EQ(EventText(Event(1, 12, 1, 0, 0)), "condition 12 (never fires)");
    EventDefinition ask = Event(3, 9, 0x29, 0, 0);
    const uint8_t send[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    const uint8_t expect[5] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    // Condition 9 uses the threshold storage for bytes to send and expect. The copies must come
    // after Event, which writes doubles to the same place.
    std::copy(send, send + 5, ask.threshold1.bytes.begin());
    std::copy(expect, expect + 5, ask.threshold2.bytes.begin());
    EXPECT_EQ(EventText(ask), "RS232 at 9600 baud: send 0102030405, expect 0A0B0C0D0E");
}

TEST(EventText, AStatusBitMeansTheEventsThatSetIt) {
    // Events left at zero have status bit 0, which stands for none, so they must not be counted
    // under bit 0 below.
    StationConfig c{};
    c.events[1] = Event(1, 5, 5, 0, 0);   // bit 0
    c.events[4] = Event(1, 2, 3, 1.0, 0); // bit 0 as well
    c.events[6] = Event(3, 6, 8, 0, 0);   // bit 2
    c.events[7] = Event(12, 5, 5, 0, 0);  // 9..15 set no bit
    const StatusBitMeaning zero = MeaningOfStatusBit(c, 0);
    ASSERT_EQ(zero.events.size(), 2u);
    EXPECT_EQ(zero.events[0], "event 1: S1: input status is high");
    EXPECT_EQ(zero.events[1], "event 4: A3: voltage is less than 1.00 V");
    // The conditions run parallel to the events but lack the event number in front.
    EXPECT_EQ(zero.conditions[1], "A3: voltage is less than 1.00 V");
    EXPECT_EQ(MeaningOfStatusBit(c, 2).events.size(), 1u);
    // Bit 3 belongs to status bit 4. Were the 12 of event 7 cut to its low three bits, it would
    // become 4 and appear here.
    EXPECT_TRUE(MeaningOfStatusBit(c, 3).events.empty());
}

} // namespace
} // namespace skerry::op
