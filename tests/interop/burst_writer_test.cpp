// SPDX-License-Identifier: MIT
#include "host/burst/burst_writer.h"

#include "radio/waveform.h"
#include "tests/interop/interop_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace skerry::test {
namespace {

std::unique_ptr<TxSampleBuffer> Burst(uint16_t count) {
    auto tx = std::make_unique<TxSampleBuffer>();
    *tx = TxSampleBuffer{};
    tx->sampleCount = count;
    // A 1200 Hz square wave of full deviation: four bit periods high, four low.
    for (uint16_t i = 0; i < count; ++i) {
        tx->samples[i] = (i / 32) % 2 == 0 ? 243 : 13;
        tx->paLevels[i] = static_cast<uint8_t>(i % 200);
    }
    return tx;
}

uint32_t Le(const std::string& s, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

TEST(BurstWriter, WavIsMono16BitAt48kWithTheWholeBurst) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const auto tx = Burst(3472);
    ASSERT_TRUE(WriteBurstWav(dir / "b.wav", *tx));
    std::ifstream in(dir / "b.wav", std::ios::binary);
    const std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(Le(f, 4, 4), f.size() - 8);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(f, 20, 2), 1u);     // PCM
    EXPECT_EQ(Le(f, 22, 2), 1u);     // mono
    EXPECT_EQ(Le(f, 24, 4), 48000u); // rate
    EXPECT_EQ(Le(f, 34, 2), 16u);    // bits
    EXPECT_EQ(f.substr(36, 4), "data");
    EXPECT_EQ(Le(f, 40, 4), f.size() - 44);
    // 3472 samples at 76.8 kHz plus 20 ms either side, at 48 kHz.
    const double seconds = 3472.0 / 76800 + 2 * BURST_AUDIO_PADDING_S;
    EXPECT_NEAR(static_cast<double>(f.size() - 44) / 2, seconds * 48000, 2);
}

TEST(BurstWriter, AudioFollowsTheDeviationWithoutClipping) {
    const auto tx = Burst(3200);
    const auto audio = BurstDiscriminatorAudio(*tx);
    const std::size_t pad = static_cast<std::size_t>(BURST_AUDIO_PADDING_S * 48000);
    // Silence (no deviation) in the padding, well away from the filter's reach.
    EXPECT_EQ(audio[0], 0);
    EXPECT_EQ(audio.back(), 0);
    // Mid-run of the first high half-period (input 16 -> output 10) and low one (48 -> 30).
    EXPECT_GT(audio[pad + 10], 20000);
    EXPECT_LT(audio[pad + 30], -20000);
    const auto [lo, hi] = std::minmax_element(audio.begin(), audio.end());
    EXPECT_GT(*lo, -32767);
    EXPECT_LT(*hi, 32767);
}

TEST(BurstWriter, CsvHasOneRowPerValidSample) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const auto tx = Burst(40);
    ASSERT_TRUE(WriteBurstCsv(dir / "b.csv", *tx));
    std::ifstream in(dir / "b.csv");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "index,sample,paLevel");
    int rows = 0;
    std::string last;
    while (std::getline(in, line)) {
        ++rows;
        last = line;
    }
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(last, "39,13,39");
}

TEST(BurstWriter, UnwritablePathIsReportedNotThrown) {
    const auto tx = Burst(8);
    EXPECT_FALSE(WriteBurstWav("/nonexistent-dir/b.wav", *tx));
    EXPECT_FALSE(WriteBurstCsv("/nonexistent-dir/b.csv", *tx));
}

} // namespace
} // namespace skerry::test
