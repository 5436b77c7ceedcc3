// SPDX-License-Identifier: MIT
#include "radio/met_hydro.h"

#include "tests/radio/radio_examples.h"
#include "tests/support/recording_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace skerry::test {
namespace {

std::vector<uint8_t> Encode(MetHydroRecord& r) {
    std::array<uint8_t, MSG8_PAYLOAD_BYTES> out;
    out.fill(0xAA); // whatever was there before must not survive
    EXPECT_EQ(EncodeMsg8(out, r), 44);
    return {out.begin(), out.end()};
}

TEST(MetHydro, AllZeroRecordCarriesOnlyIdAndApplication) {
    MetHydroRecord r{};
    std::vector<uint8_t> expected(44, 0);
    expected[0] = 0x20;
    expected[6] = 0x43;
    EXPECT_EQ(Encode(r), expected);
    EXPECT_EQ(r.appId, 0x0043);
}

TEST(MetHydro, ExampleObservationsEncodeToTheReferencePayload) {
    MetHydroRecord r;
    SetUpExampleMetHydro(r);
    EXPECT_EQ(Encode(r), std::vector<uint8_t>(EXAMPLE_MSG8.begin(), EXAMPLE_MSG8.end()));
}

TEST(MetHydro, OutOfRangeValuesAreCutToTheirWidth) {
    const struct {
        const char* name;
        void (*set)(MetHydroRecord&);
        unsigned first, width;
        uint32_t sent;
    } cases[] = {
        {"SS 20", [](MetHydroRecord& r) { r.SS = 20; }, 318, 4, 4},
        {"AT -35", [](MetHydroRecord& r) { r.AT = -35; }, 153, 11, 0b11111011101},
        {"WGD 600", [](MetHydroRecord& r) { r.WGD = 600; }, 144, 9, 88},
        {"WLIT -1", [](MetHydroRecord& r) { r.WLIT = -1; }, 200, 9, 0x1FF},
        {"latitude -1", [](MetHydroRecord& r) { r.latitude = -1; }, 56, 24, 0xFFFFFF},
        {"ICE 7", [](MetHydroRecord& r) { r.ICE = 7; }, 344, 2, 3},
    };
    for (const auto& c : cases) {
        MetHydroRecord r{};
        c.set(r);
        const auto payload = Encode(r);
        EXPECT_EQ(PayloadBits(payload.data(), c.first, c.width), c.sent) << c.name;
        // Nothing spills: the rest of the application data stays 0.
        for (unsigned bit = 56; bit < 352; ++bit) {
            if (bit < c.first || bit >= c.first + c.width) {
                ASSERT_EQ(PayloadBits(payload.data(), bit, 1), 0u) << c.name << " bit " << bit;
            }
        }
    }
}

TEST(MetHydro, InitClearsTheRecord) {
    RecordingHost host;
    Station st{host};
    SetUpExampleMetHydro(st.metHydro);
    MetHydroInit(st);
    EXPECT_EQ(st.metHydro.mmsi, 0u);
    EXPECT_EQ(st.metHydro.SAL, 0);
}

} // namespace
} // namespace skerry::test
