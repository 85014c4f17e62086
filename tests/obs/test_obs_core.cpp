// The OBS source's parts that know nothing of OBS: the conversion of OBS's
// audio and the followed audio's timing. (Its pace on the canvas is the
// schedule library's: tests/schedule; light over the scene a pixel kernel's:
// tests/pixels.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/obs/followed_audio.h"

namespace trevo {
namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;

std::vector<float> sine(int count, int rate, double hz, double amplitude)
{
  std::vector<float> s(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
  return s;
}

float peakOf(const std::vector<float>& s, std::size_t from)
{
  float most = 0;
  for (std::size_t i = from; i < s.size(); ++i) most = std::max(most, std::fabs(s[i]));
  return most;
}

TEST(FollowedAudio, TakesOBSsPlanarAudioAtItsRateAndChannelsAsWorkingStereo)
{
  struct Case {
    int channels;
    int rate;
  };
  for (const Case c : {Case{2, 48000}, Case{1, 48000}, Case{2, 44100}, Case{6, 96000}}) {
    FollowedAudio audio;
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(c.channels), sine(c.rate, c.rate, 441, 0.5));
    const std::uint64_t start = 10 * kSecond;
    // A second in blocks of 480, as OBS delivers them.
    for (int at = 0; at + 480 <= c.rate; at += 480) {
      std::vector<const float*> block;
      for (auto& p : planes) block.push_back(p.data() + at);
      const std::uint64_t stamp = start + static_cast<std::uint64_t>(at) * kSecond / static_cast<std::uint64_t>(c.rate);
      audio.push(block.data(), c.channels, c.rate, 480, stamp, stamp + kSecond / 100, false);
    }
    std::vector<float> left(512), right(512);
    audio.newest(start + kSecond / 2, left, right);
    if (c.channels <= 2) {
      // Mono goes to both sides at full level, stereo as it is.
      EXPECT_NEAR(peakOf(left, 0), 0.5, 0.01) << c.channels << " channels at " << c.rate;
      EXPECT_NEAR(peakOf(right, 0), 0.5, 0.01) << c.channels << " channels at " << c.rate;
    } else {
      EXPECT_GT(peakOf(left, 0), 0.1) << "mixed down";
    }
    // The 441 Hz sine at 44.1 kHz: 100 samples a period, whatever the rate in.
    const auto crossings =
        std::count_if(left.begin() + 1, left.end(), [&](const float& s) { return (&s)[-1] < 0 && s >= 0; });
    EXPECT_NEAR(static_cast<double>(crossings), 5.12, 1) << c.channels << " channels at " << c.rate;
  }
}

// A block of 441 working samples every 10 ms at 44.1 kHz, each arriving as
// it ends on the clock from `start`, stamped from `stamps` (on the clock:
// the same as start), each sample's value its own index + 1 from `first`,
// so a frame's samples say where they came from.
void pushCounting(FollowedAudio& audio, int blocks, std::uint64_t start, std::optional<std::uint64_t> stamps = {},
                  int first = 0)
{
  std::vector<float> samples(static_cast<std::size_t>(441 * blocks));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(first + static_cast<int>(i) + 1) / 100000.0f;
  for (int b = 0; b < blocks; ++b) {
    const float* planes[2] = {samples.data() + 441 * b, samples.data() + 441 * b};
    const auto offset = static_cast<std::uint64_t>(b) * kSecond / 100;
    audio.push(planes, 2, kWorkingRate, 441, stamps.value_or(start) + offset, start + offset + kSecond / 100, false);
  }
}

// The newest sample's index + 1 in a frame at `time` (0: silence).
int newestIndex(FollowedAudio& audio, std::uint64_t time)
{
  std::vector<float> left(512), right(512);
  audio.newest(time, left, right);
  return static_cast<int>(std::lround(left[511] * 100000.0f));
}

TEST(FollowedAudio, AFrameShowsTheNewestSamplesAsOfItsTimeHeldBackByOneBlock)
{
  FollowedAudio audio;
  std::vector<float> left(512), right(512);
  audio.newest(kSecond, left, right);
  EXPECT_EQ(left[511], 0.0f) << "silence before the first block";

  // Blocks of 10 ms as they come in live, each sample's value its index + 1.
  const std::uint64_t start = 10 * kSecond;
  std::vector<float> samples(441);
  for (int b = 0; b < 20; ++b) {
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<float>(441 * b + static_cast<int>(i) + 1) / 100000.0f;
    const float* planes[2] = {samples.data(), samples.data()};
    const std::uint64_t stamp = start + static_cast<std::uint64_t>(b) * kSecond / 100;
    audio.push(planes, 2, kWorkingRate, 441, stamp, stamp + kSecond / 100, false);
    // 5 ms after this block's end, the newest sample shown is one block
    // back, run on by 5 ms (220 samples): it slides on between blocks.
    audio.newest(start + static_cast<std::uint64_t>(b + 1) * kSecond / 100 + kSecond / 200, left, right);
    EXPECT_NEAR(left[511] * 100000.0f, 441 * b + 220, 2) << "block " << b;
    EXPECT_EQ(left, right);
  }
  // Later on it never shows more than has arrived.
  audio.newest(start + kSecond / 5 + kSecond / 10, left, right);
  EXPECT_NEAR(left[511] * 100000.0f, 8820, 2);
}

TEST(FollowedAudio, WhatAFrameShowsDependsOnItsTimeNotOnWhenTheNextBlockArrived)
{
  // Two sources that follow one: the second has already received the next
  // block when a frame is drawn, the first not yet.
  const std::uint64_t start = 10 * kSecond;
  FollowedAudio early, late;
  pushCounting(early, 11, start);
  pushCounting(late, 10, start);
  std::vector<float> a(512), b(512), unused(512);
  for (std::uint64_t ms = 95; ms <= 110; ms += 5) {
    early.newest(start + ms * kSecond / 1000, a, unused);
    late.newest(start + ms * kSecond / 1000, b, unused);
    EXPECT_EQ(a, b) << ms << " ms";
  }
}

TEST(FollowedAudio, StampsOffTheClockArePlacedByArrivalAsStampsOnItAre)
{
  // A media source stamps from the start of its media, however far that is
  // from the clock, either way; a capture stamps on the clock itself.
  const std::uint64_t start = 2083 * kSecond;
  struct Case {
    const char* name;
    std::uint64_t stamps;
  };
  FollowedAudio onTheClock;
  pushCounting(onTheClock, 20, start);
  for (const Case c : {Case{"from the media's start", 0}, Case{"27 s into the media", 27 * kSecond},
                       Case{"ahead of the clock", start + 100 * kSecond}, Case{"1.5 s behind", start - 1500000000}}) {
    FollowedAudio audio;
    pushCounting(audio, 20, start, c.stamps);
    for (std::uint64_t ms = 100; ms <= 210; ms += 5) {
      const std::uint64_t at = start + ms * kSecond / 1000;
      EXPECT_NE(newestIndex(audio, at), 0) << c.name << ", " << ms << " ms";
      EXPECT_NEAR(newestIndex(audio, at), newestIndex(onTheClock, at), 1) << c.name << ", " << ms << " ms";
    }
  }
}

TEST(FollowedAudio, AJumpInStampsOffTheClockGoesOnFromItsArrival)
{
  // 20 blocks from the media's start, then a seek back to 5 s and one
  // forward to 3 minutes: every block is shown as it arrives.
  const std::uint64_t start = 500 * kSecond;
  FollowedAudio audio;
  pushCounting(audio, 20, start, 0);
  pushCounting(audio, 20, start + kSecond / 5, 5 * kSecond, 10000);
  EXPECT_NEAR(newestIndex(audio, start + 405 * kSecond / 1000), 10000 + 441 * 19 + 220, 2);
  pushCounting(audio, 20, start + 2 * kSecond / 5, 180 * kSecond, 20000);
  EXPECT_NEAR(newestIndex(audio, start + 605 * kSecond / 1000), 20000 + 441 * 19 + 220, 2);
  // Stamps that stop (a paused source) still leave silence, not the last
  // stretch frozen.
  EXPECT_EQ(newestIndex(audio, start + kSecond), 0);
}

TEST(FollowedAudio, MutedBlocksAndStaleAudioAreSilence)
{
  const std::uint64_t start = 10 * kSecond;
  std::vector<float> left(512), right(512);
  const auto silentNow = [&](FollowedAudio& audio, std::uint64_t at) {
    audio.newest(at, left, right);
    return std::all_of(left.begin(), left.end(), [](float s) { return s == 0; });
  };
  {
    FollowedAudio audio;
    pushCounting(audio, 20, start);
    EXPECT_FALSE(silentNow(audio, start + kSecond / 5));
    // Nothing more arrives: a quarter second on, the last stretch is not
    // shown frozen.
    EXPECT_TRUE(silentNow(audio, start + kSecond / 5 + kStaleAfter + kSecond / 50));
  }
  {
    FollowedAudio audio;
    std::vector<float> loud(441, 0.5f);
    const float* planes[2] = {loud.data(), loud.data()};
    for (int b = 0; b < 20; ++b) {
      const std::uint64_t stamp = start + static_cast<std::uint64_t>(b) * kSecond / 100;
      audio.push(planes, 2, kWorkingRate, 441, stamp, stamp + kSecond / 100, true);
    }
    EXPECT_TRUE(silentNow(audio, start + kSecond / 5));
  }
}

}  // namespace
}  // namespace trevo
