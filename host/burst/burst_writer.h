// SPDX-License-Identifier: MIT
// Exports the last burst for inspection outside the simulator: the modulator
// drive as the audio a receiver's FM discriminator would deliver (a WAV file
// that AIS demodulators such as direwolf's accept), and the raw sample and
// power-level streams as CSV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace skerry {

struct TxSampleBuffer;

inline constexpr uint32_t MODULATOR_SAMPLE_RATE = 76800; // eight samples per 9600 bit/s bit
inline constexpr uint32_t BURST_AUDIO_RATE = 48000;
inline constexpr double BURST_AUDIO_PADDING_S = 0.02; // silence either side of the burst

// The burst's drive offsets from the centre value 128, resampled to 48 kHz,
// with the padding silence; peak deviation lands near 70 % of full scale.
std::vector<int16_t> BurstDiscriminatorAudio(const TxSampleBuffer& tx);

// Mono 16-bit PCM WAV of BurstDiscriminatorAudio. False if the file cannot be
// written, and then, if asked, why (the system's error of the call that failed).
bool WriteBurstWav(const std::filesystem::path& path, const TxSampleBuffer& tx,
                   std::error_code* why = nullptr);

// "index,sample,paLevel" and one row per valid sample. False as WriteBurstWav.
bool WriteBurstCsv(const std::filesystem::path& path, const TxSampleBuffer& tx,
                   std::error_code* why = nullptr);

} // namespace skerry
