// The fixed inputs behind golden_records.txt: written here, sample by
// sample, so that no encoder's version changes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>

#include "tests/host/test_audio_fixtures.h"

namespace trevo::testing {

// 3 s at 44.1 kHz, 16-bit stereo: 440 Hz left, 660 Hz right, at half scale.
inline void writeGoldenTone(const std::filesystem::path& file)
{
  writeWav(file, 44100, 2, 3 * 44100, [](std::int64_t f, int c) {
    return 0.5 * std::sin(2 * std::numbers::pi * (c ? 660.0 : 440.0) * static_cast<double>(f) / 44100.0);
  });
}

// 2.5 s of seeded noise at half scale, 48 kHz 16-bit stereo: it is resampled.
inline void writeGoldenNoise48k(const std::filesystem::path& file)
{
  std::uint32_t state = 12345;
  writeWav(file, 48000, 2, 5 * 48000 / 2, [&](std::int64_t, int) {
    state = state * 1664525u + 1013904223u;
    return 0.5 * ((state >> 8) / 16777216.0 * 2 - 1);
  });
}

}  // namespace trevo::testing
