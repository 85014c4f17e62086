// The built-in demo track: its length and level, that it is the same on every
// run, and that its beat shows in the low bands that drive the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/audio/demo_track.h"
#include "tests/host/test_audio_fixtures.h"

namespace {

const trevo::AudioTrack& demo()
{
  static const trevo::AudioTrack track = trevo::makeDemoTrack();
  return track;
}

TEST(DemoTrack, IsAboutTwentySecondsOfCleanStereo)
{
  const trevo::AudioTrack& track = demo();
  EXPECT_GT(track.seconds(), 19.0);
  EXPECT_LT(track.seconds(), 21.0);
  ASSERT_EQ(track.left.size(), track.right.size());
  float peak = 0.0f;
  bool stereo = false;
  for (std::size_t i = 0; i < track.left.size(); ++i) {
    ASSERT_TRUE(std::isfinite(track.left[i]) && std::isfinite(track.right[i])) << "sample " << i;
    peak = std::max({peak, std::abs(track.left[i]), std::abs(track.right[i])});
    stereo = stereo || track.left[i] != track.right[i];
  }
  EXPECT_GT(peak, 0.8f);   // loud enough to drive the picture
  EXPECT_LE(peak, 0.95f);  // with headroom: no clipping in any encoder
  EXPECT_TRUE(stereo);
}

TEST(DemoTrack, IsTheSameEveryTime)
{
  const trevo::AudioTrack again = trevo::makeDemoTrack();
  EXPECT_EQ(again.left, demo().left);
  EXPECT_EQ(again.right, demo().right);
}

// No dead air: every half second but the fading tail has sound.
TEST(DemoTrack, NeverFallsSilent)
{
  const trevo::AudioTrack& track = demo();
  const std::int64_t window = trevo::kWorkingRate / 2;
  for (std::int64_t from = 0; from + window <= track.sampleCount() - trevo::kWorkingRate; from += window) {
    double energy = 0.0;
    for (std::int64_t i = from; i < from + window; ++i)
      energy += static_cast<double>(track.left[static_cast<std::size_t>(i)]) * track.left[static_cast<std::size_t>(i)];
    EXPECT_GT(std::sqrt(energy / window), 0.02) << "at " << from / trevo::kWorkingRate << " s";
  }
}

// The module's level follows bands 0 to 3; on every beat of the full groove
// (bars 2 to 8 at 125 BPM) they must stand well above the moment between.
TEST(DemoTrack, BeatShowsInTheLowBands)
{
  const trevo::AudioTrack& track = demo();
  trevo::AudioRecordBuilder builder;
  const auto lowBands = [&](std::int64_t at) {
    AudioFrame frame{};
    trevo::testing::buildAt(builder, track, at, 1.0f, frame);
    return (frame.bands[0][0] + frame.bands[0][1] + frame.bands[0][2] + frame.bands[0][3]) / 4.0;
  };
  constexpr std::int64_t beat = 21168;
  int clear = 0, beats = 0;
  for (std::int64_t b = 8; b < 36; ++b, ++beats) {
    const double onBeat = lowBands(b * beat);
    const double between = lowBands(b * beat + beat / 2 + beat / 8);
    if (onBeat > between + 8.0) ++clear;
  }
  EXPECT_GE(clear, beats * 9 / 10) << clear << " of " << beats << " beats stand out";
}

}  // namespace
