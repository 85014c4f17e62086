// The gains behind --gain: the follower's step response at its stated
// memory and any frame rate, its gates and bounds (silence and a noise floor
// never raise it), the track gain's rule, and which of them a mode takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/audio/auto_gain.h"
#include "host/common/option_values.h"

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

// The follower's step response at its stated memory, at several frame
// rates: after a long quiet stretch, 12 dB up, then after a long loud one
// 12 dB down. The followed power moves towards each new level by the share
// 1 - exp(-frame time / memory) a frame, so the gain is known in closed
// form; and the step shows what the header says: of the 12 dB, 6.8 5 s
// and 4.8 10 s after the rise, 10.6 10 s and 8.1 30 s after the fall.
TEST(AutoGain, KeepsAStepAsItsMemorySays)
{
  const double quiet = 0.02, loud = quiet * std::pow(10.0, 12.0 / 20);
  for (const double fps : {25.0, 30.0, 60.0}) {
    SCOPED_TRACE(fps);
    AutoGain gain(1 / fps);
    const auto hop = static_cast<std::int64_t>(44100 / fps);
    const double share = 1 - std::exp(-1 / fps / trevo::kAutoGainMemorySeconds);
    std::int64_t frame = 0;
    const auto run = [&](double rms, double seconds, auto&& each) {
      for (const std::int64_t end = frame + std::llround(seconds * fps); frame < end; ++frame) {
        const auto s = sineFrame(rms, frame * hop);
        each(gain.next(s, s));
      }
    };
    run(quiet, 120, [](float) {});
    EXPECT_NEAR(dB(gain.gain()), dB(trevo::kAutoGainTarget / quiet), 0.01);

    double power = quiet * quiet;
    for (const auto& step : {std::pair{quiet, loud}, std::pair{loud, quiet}}) {
      const double from = step.first, to = step.second;
      const float before = gain.gain();
      int k = 0;
      run(to, 180, [&](float g) {
        power += (to * to - power) * share;
        ++k;
        ASSERT_NEAR(dB(g), dB(trevo::kAutoGainTarget / std::sqrt(power)), 0.01) << k / fps << " s after";
        // How much of the step the picture shows.
        const double shown = dB(to / from) + dB(g / before);
        const bool up = to == loud;
        if (k == std::lround(5 * fps) && up) {
          EXPECT_NEAR(shown, 6.8, 0.1);
        } else if (k == std::lround(10 * fps)) {
          EXPECT_NEAR(shown, up ? 4.8 : -10.6, 0.1);
        } else if (k == std::lround(30 * fps) && !up) {
          EXPECT_NEAR(shown, -8.1, 0.1);
        }
      });
    }
  }
}

// What a host asks for and what it gets: a fixed factor whatever it knows,
// the track gain where it knows one and the mode wants it, else the
// follower (which starts at 1).
TEST(FrameGain, TakesTheModesSource)
{
  using Kind = trevo::GainMode::Kind;
  struct Case {
    trevo::GainMode mode;
    std::optional<float> trackGain;
    bool follows;
    float gain;                     // before any frame
    std::optional<float> afterSet;  // after setTrackGain(3): the fixed gain, or none: it follows still
  };
  for (const Case& c :
       {Case{trevo::GainMode::fixed(2.5f), 4.0f, false, 2.5f, 2.5f}, Case{trevo::GainMode{}, 4.0f, false, 4.0f, 3.0f},
        Case{trevo::GainMode(Kind::Track), 4.0f, false, 4.0f, 3.0f},
        // A player that follows until its first pass is done.
        Case{trevo::GainMode{}, {}, true, 1.0f, 3.0f}, Case{trevo::GainMode(Kind::Track), {}, true, 1.0f, 3.0f},
        Case{trevo::GainMode(Kind::Follow), 4.0f, true, 1.0f, std::nullopt}}) {
    SCOPED_TRACE(trevo::gainModeText(c.mode));
    trevo::FrameGain gain(c.mode, c.trackGain);
    EXPECT_EQ(gain.follows(), c.follows);
    EXPECT_EQ(gain.gain(), c.gain);
    const auto s = sineFrame(0.05, 0);
    EXPECT_NEAR(gain.next(s, s), c.follows ? trevo::kAutoGainTarget / 0.05 : c.gain, 1e-3);
    gain.setTrackGain(3.0f);
    EXPECT_EQ(gain.follows(), !c.afterSet);
    EXPECT_NEAR(gain.next(s, s), c.afterSet ? *c.afterSet : trevo::kAutoGainTarget / 0.05, 1e-3);
  }
}

// The track gain: the target less the loudness, within the bounds; and 1
// for silence and for a track below the gate, which is noise, not music.
TEST(TrackGain, BringsTheLoudnessToTheTargetWithinBounds)
{
  const double target = trevo::kTrackTargetLufs;
  struct Case {
    std::optional<double> lufs;
    double db;
  };
  for (const Case& c :
       {Case{target, 0}, Case{target - 12, 12}, Case{target + 6, -6}, Case{target - 39.5, 39.5}, Case{target - 45, 40},
        Case{target + 30, -20}, Case{trevo::kTrackGateLufs - 0.1, 0}, Case{std::nullopt, 0}}) {
    SCOPED_TRACE(c.lufs ? std::to_string(*c.lufs) : "silence");
    EXPECT_NEAR(dB(trevo::trackGainFor(c.lufs)), c.db, 1e-4);
  }
}

// A breakdown more than 20 dB under the level does not lift the gain: it
// shows as the quiet part it is.
TEST(AutoGain, LeavesAPassageFarBelowTheLevelQuiet)
{
  AutoGain gain;
  std::int64_t frame = 0;
  for (; frame < 600; ++frame) {
    const auto s = sineFrame(0.2, frame * 1470);
    gain.next(s, s);
  }
  const float before = gain.gain();
  for (; frame < 1800; ++frame) {
    const auto s = sineFrame(0.2 * std::pow(10.0, -25.0 / 20), frame * 1470);
    ASSERT_EQ(gain.next(s, s), before) << frame;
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
