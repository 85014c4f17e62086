// The automatic gain's level follower: how fast it follows a rise and a fall
// at any frame rate, its bounds, and that silence and a noise floor never
// raise it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "host/audio/auto_gain.h"

namespace {

using trevo::AutoGain;

// One frame's samples: a sine of the given RMS level, with its phase carried
// on from frame to frame; eight whole periods in a record, so that every
// frame measures the same.
std::vector<float> sineFrame(double rms, std::int64_t firstSample)
{
  std::vector<float> samples(512);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(firstSample + static_cast<std::int64_t>(i)) / 44100.0;
    samples[i] =
        static_cast<float>(rms * std::numbers::sqrt2 * std::sin(2 * std::numbers::pi * (44100.0 * 8 / 512) * t));
  }
  return samples;
}

// Seeded white noise, uniform, of the given RMS level.
std::vector<float> noiseFrame(double rms, std::uint32_t& state)
{
  std::vector<float> samples(512);
  for (float& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<float>(rms * std::sqrt(3.0) * ((state >> 8) / 16777216.0 * 2 - 1));
  }
  return samples;
}

double dB(double ratio)
{
  return 20 * std::log10(ratio);
}

TEST(FrameLevel, IsTheRmsOfBothChannelsHeldToFullScale)
{
  const std::vector<float> full = sineFrame(std::sqrt(0.5), 0);
  EXPECT_NEAR(trevo::frameLevel(full, full), std::sqrt(0.5), 0.01);
  const std::vector<float> half(100, 0.5f), none;
  EXPECT_NEAR(trevo::frameLevel(half, none), 0.5, 1e-9);
  EXPECT_EQ(trevo::frameLevel(none, none), 0);
  const std::vector<float> wild = {std::numeric_limits<float>::quiet_NaN(), 8.0f,
                                   -std::numeric_limits<float>::infinity(), 0.0f};
  EXPECT_NEAR(trevo::frameLevel(wild, wild), std::sqrt(0.5), 1e-9);
}

// A step of 30 dB up, then back down, at several frame rates: the gain
// settles to the target at once on the rise and slowly on the fall, in
// seconds that do not depend on the frame rate.
TEST(AutoGain, FollowsARiseFastAndAFallSlowlyAtAnyFrameRate)
{
  const double quiet = 0.02, loud = quiet * std::pow(10.0, 30.0 / 20);
  for (const double fps : {25.0, 30.0, 60.0}) {
    SCOPED_TRACE(fps);
    AutoGain gain(1 / fps);
    const auto hop = static_cast<std::int64_t>(44100 / fps);
    std::int64_t frame = 0;
    const auto run = [&](double rms, double seconds, auto&& each) {
      for (const std::int64_t end = frame + std::llround(seconds * fps); frame < end; ++frame) {
        const auto s = sineFrame(rms, frame * hop);
        each(static_cast<double>(frame) / fps, gain.next(s, s));
      }
    };
    run(quiet, 20, [](double, float) {});
    EXPECT_NEAR(dB(gain.gain()), dB(trevo::kAutoGainTarget / quiet), 0.3);

    // Up: within 1 dB of the loud gain from 0.35 s on.
    const double up = static_cast<double>(frame) / fps;
    run(loud, 10, [&](double t, float g) {
      if (t - up >= 0.35) {
        EXPECT_NEAR(dB(g), dB(trevo::kAutoGainTarget / loud), 1.0) << t - up << " s after";
      }
    });
    EXPECT_NEAR(dB(gain.gain()), dB(trevo::kAutoGainTarget / loud), 0.3);

    // Down: after 1 s the gain has not yet risen 6 dB of the 30; after 20 s
    // it is within 3 dB of the quiet gain.
    const double down = static_cast<double>(frame) / fps;
    run(quiet, 25, [&](double t, float g) {
      if (t - down <= 1) {
        EXPECT_LT(dB(g), dB(trevo::kAutoGainTarget / loud) + 6) << t - down << " s after";
      }
      if (t - down >= 20) {
        EXPECT_NEAR(dB(g), dB(trevo::kAutoGainTarget / quiet), 3) << t - down << " s after";
      }
    });
  }
}

// A song's first sound sets the level at once: no frames at too high a gain.
TEST(AutoGain, TheFirstSoundSetsTheLevelAtOnce)
{
  AutoGain gain;
  const std::vector<float> silence(512, 0.0f);
  for (int n = 0; n < 30; ++n) EXPECT_EQ(gain.next(silence, silence), 1.0f);
  const auto s = sineFrame(0.05, 0);
  EXPECT_NEAR(gain.next(s, s), trevo::kAutoGainTarget / 0.05, 0.05);
}

// Silence, and a noise floor under -60 dBFS, never raise the gain: not from
// the start, and not after music, however long they last.
TEST(AutoGain, SilenceAndNoiseBelowTheGateNeverRaiseIt)
{
  std::uint32_t state = 7;
  const std::vector<float> silence(512, 0.0f);
  struct Case {
    const char* name;
    double musicRms;  // 0: none before the quiet
    double quietRms;
  };
  for (const Case& c : {Case{"silence from the start", 0, 0}, Case{"noise floor from the start", 0, 0.0005},
                        Case{"silence after music", 0.3, 0}, Case{"noise floor after music", 0.3, 0.0005},
                        Case{"noise floor after quiet music", 0.003, 0.0003}}) {
    SCOPED_TRACE(c.name);
    AutoGain gain;
    for (int n = 0; n < 300 && c.musicRms > 0; ++n) {
      const auto s = noiseFrame(c.musicRms, state);
      gain.next(s, s);
    }
    const float before = gain.gain();
    for (int n = 0; n < 120 * 30; ++n) {
      const auto s = c.quietRms > 0 ? noiseFrame(c.quietRms, state) : silence;
      ASSERT_LE(gain.next(s, s), before) << "frame " << n;
    }
  }
}

TEST(AutoGain, StaysWithinItsBounds)
{
  std::uint32_t state = 11;
  for (const double rms : {0.0015, 0.002, 0.01, 0.1, 0.5}) {
    AutoGain gain;
    for (int n = 0; n < 600; ++n) {
      const auto s = noiseFrame(rms, state);
      const float g = gain.next(s, s);
      ASSERT_GE(g, trevo::kAutoGainMin) << rms;
      ASSERT_LE(g, trevo::kAutoGainMax) << rms;
    }
    const double want =
        std::clamp(trevo::kAutoGainTarget / rms, double{trevo::kAutoGainMin}, double{trevo::kAutoGainMax});
    EXPECT_NEAR(dB(gain.gain()), dB(want), 0.5) << rms;
  }
  // A full-scale square wave still comes down to the target.
  AutoGain gain;
  const std::vector<float> square(512, 1.0f);
  for (int n = 0; n < 10; ++n) gain.next(square, square);
  EXPECT_NEAR(gain.gain(), std::max(trevo::kAutoGainTarget, double{trevo::kAutoGainMin}), 1e-6);
}

}  // namespace
