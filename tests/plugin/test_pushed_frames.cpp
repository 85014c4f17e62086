// Pushed audio without a player: frames on the shared grid whatever the
// buffer sizes and the rate, dated from their start samples; a cut starts
// the grid again (VLC's blocks), or the audio is placed by its stamps on the
// same grid, gaps as silence (GStreamer's segments).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/plugin/pushed_frames.h"

namespace {

using trevo::FrameRate;
using trevo::OnJump;
using trevo::PushedFrames;

// A player's clock, in microseconds, as VLC dates its blocks; the frames
// are dated in nanoseconds.
constexpr std::int64_t kOrigin = 5'000'000;
constexpr std::int64_t kMicro = 1000;

PushedFrames cutOnJump(FrameRate frameRate, int rate, std::vector<std::uint64_t> order)
{
  return PushedFrames(frameRate, rate, std::move(order), OnJump::StartAgain);
}

// Interleaved stereo whose left channel counts the samples (sample i is i),
// so a record's first sample tells which sample the frame starts at.
std::vector<float> counting(std::int64_t count)
{
  std::vector<float> samples(static_cast<std::size_t>(2 * count));
  for (std::int64_t i = 0; i < count; ++i) {
    samples[static_cast<std::size_t>(2 * i)] = static_cast<float>(i);
    samples[static_cast<std::size_t>(2 * i + 1)] = -1;
  }
  return samples;
}

struct Drawn {
  std::int64_t frame, date;
  float first;  // the record's first left sample
};

// Feeds the samples in blocks of `block`, each dated as VLC dates them (from
// the stream's start, in whole microseconds), then ends the stream.
std::vector<Drawn> play(PushedFrames& frames, const std::vector<float>& samples, int channels, int rate,
                        std::int64_t block, std::int64_t origin = kOrigin, bool ends = true)
{
  std::vector<Drawn> drawn;
  const auto count = static_cast<std::int64_t>(samples.size()) / channels;
  const auto drawReady = [&] {
    while (frames.frameReady()) {
      drawn.push_back({frames.nextFrame(), frames.nextTime() / kMicro, frames.left().empty() ? NAN : frames.left()[0]});
      frames.frameDone();
    }
  };
  for (std::int64_t at = 0; at < count; at += block) {
    const std::int64_t n = std::min(block, count - at);
    frames.add((origin + at * 1'000'000 / rate) * kMicro, samples.data() + at * channels, n);
    drawReady();
  }
  if (ends) frames.end();
  drawReady();
  return drawn;
}

struct BlockCase {
  const char* name;
  std::int64_t block;
  FrameRate rate;
};

void PrintTo(const BlockCase& c, std::ostream* out)
{
  *out << c.name;
}

class CutOnJumpAtTheWorkingRate : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CutOnJumpAtTheWorkingRate, EveryFrameOnTheGridDatedFromItsStartSample)
{
  const BlockCase& c = GetParam();
  constexpr std::int64_t kSamples = 44100 + 777;
  PushedFrames frames = cutOnJump(c.rate, 44100, {0x1, 0x2});
  const auto drawn = play(frames, counting(kSamples), 2, 44100, c.block);
  ASSERT_EQ(static_cast<std::int64_t>(drawn.size()), trevo::frameCount(kSamples, c.rate));
  for (std::size_t n = 0; n < drawn.size(); ++n) {
    const auto frame = static_cast<std::int64_t>(n);
    EXPECT_EQ(drawn[n].frame, frame);
    EXPECT_EQ(drawn[n].first, static_cast<float>(trevo::frameStartSample(frame, c.rate))) << "frame " << n;
    EXPECT_EQ(drawn[n].date, kOrigin + trevo::frameTime(frame, c.rate) / 1000) << "frame " << n;
  }
}

// VLC's block sizes by format: WAV, MP3, AAC and Vorbis, FLAC; and a block
// smaller than a record.
INSTANTIATE_TEST_SUITE_P(Blocks, CutOnJumpAtTheWorkingRate,
                         ::testing::Values(BlockCase{"Wav30", 2205, {30, 1}}, BlockCase{"Mp3Ntsc", 1152, {30000, 1001}},
                                           BlockCase{"Aac25", 1024, {25, 1}}, BlockCase{"Flac60", 4608, {60, 1}},
                                           BlockCase{"Tiny30", 100, {30, 1}}),
                         [](const auto& param) { return std::string(param.param.name); });

struct RateCase {
  const char* name;
  int rate;
  int channels;
  std::int64_t block;
};

void PrintTo(const RateCase& c, std::ostream* out)
{
  *out << c.name;
}

class CutOnJumpAtOtherRates : public ::testing::TestWithParam<RateCase> {};

// Two seconds of a file at its own rate make two seconds of frames, however
// the rate and the channels: the grid counts working samples.
TEST_P(CutOnJumpAtOtherRates, TwoSecondsMakeTwoSecondsOfFrames)
{
  const RateCase& c = GetParam();
  const std::int64_t count = 2 * c.rate;
  std::vector<float> samples(static_cast<std::size_t>(count * c.channels));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  PushedFrames frames = cutOnJump({25, 1}, c.rate, std::vector<std::uint64_t>(static_cast<std::size_t>(c.channels), 0));
  const auto drawn = play(frames, samples, c.channels, c.rate, c.block);
  EXPECT_EQ(drawn.size(), 50u);
  for (const Drawn& d : drawn) EXPECT_EQ(d.date, kOrigin + d.frame * 40'000);
}

INSTANTIATE_TEST_SUITE_P(Rates, CutOnJumpAtOtherRates,
                         ::testing::Values(RateCase{"Mp3At22050", 22050, 2, 1152}, RateCase{"OpusAt48k", 48000, 2, 960},
                                           RateCase{"MonoAt8k", 8000, 1, 160},
                                           RateCase{"FivePointOne", 48000, 6, 1024}),
                         [](const auto& param) { return std::string(param.param.name); });

// Mono at the working rate goes to both sides as it is.
TEST(PushedFrames, MonoFeedsBothSides)
{
  PushedFrames frames = cutOnJump({30, 1}, 44100, {0x4});
  std::vector<float> mono(2000);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i) / 4096;
  frames.add(kOrigin * kMicro, mono.data(), 2000);
  ASSERT_TRUE(frames.frameReady());
  ASSERT_EQ(frames.left().size(), 512u);
  for (std::size_t i = 0; i < 512; ++i) {
    EXPECT_EQ(frames.left()[i], mono[i]);
    EXPECT_EQ(frames.right()[i], mono[i]);
  }
}

// After a seek VLC flushes and goes on with a block from elsewhere in the
// file: frame 0 again, at that block's first sample and date.
TEST(PushedFrames, AFlushStartsTheGridAtTheNextBlock)
{
  PushedFrames frames = cutOnJump({30, 1}, 44100, {0x1, 0x2});
  const auto samples = counting(44100);
  play(frames, std::vector<float>(samples.begin(), samples.begin() + 2 * 10000), 2, 44100, 2205);
  frames.restart();
  EXPECT_FALSE(frames.frameReady());
  const std::int64_t later = kOrigin + 3'000'000;
  const auto drawn = play(frames, samples, 2, 44100, 2205, later);
  ASSERT_EQ(drawn.size(), 30u);
  EXPECT_EQ(drawn[0].frame, 0);
  EXPECT_EQ(drawn[0].date, later);
  EXPECT_EQ(drawn[0].first, 0.0f);
  EXPECT_EQ(drawn[29].date, later + 29 * 1'000'000 / 30);
  EXPECT_EQ(frames.starts(), 2);
}

// Dates rounded to microseconds never look like a jump; a block that comes
// further than the resync distance from where the audio reached, or one VLC
// marks as cut, starts the grid again at its own date.
TEST(PushedFrames, AJumpOrACutStartsAgainAndRoundedDatesDoNot)
{
  struct Case {
    std::int64_t offset;  // from where the next block should be, microseconds
    bool discontinuity;
    int starts;
  };
  constexpr std::int64_t kResync = trevo::kResyncNanos / kMicro;
  for (const Case c : {Case{0, false, 1}, Case{kResync, false, 1}, Case{kResync + 1, false, 2},
                       Case{-kResync - 1, false, 2}, Case{0, true, 2}}) {
    PushedFrames frames = cutOnJump({30, 1}, 44100, {0x1, 0x2});
    const auto samples = counting(4410);
    // 1152 samples are 26,122.4 us: the dates round.
    play(frames, std::vector<float>(samples.begin(), samples.begin() + 2 * 3456), 2, 44100, 1152, kOrigin, false);
    const std::int64_t due = kOrigin + std::int64_t{3456} * 1'000'000 / 44100 + c.offset;
    frames.add(due * kMicro, samples.data(), 1152, c.discontinuity);
    EXPECT_EQ(frames.starts(), c.starts) << "offset " << c.offset << (c.discontinuity ? ", cut" : "");
  }
}

// ---- placed by time (a GStreamer segment: stamps in nanoseconds from its start)

PushedFrames byTime(FrameRate frameRate = {25, 1}, int rate = 44100)
{
  return PushedFrames(frameRate, rate, {0x1, 0x2}, OnJump::PlaceByTime);
}

std::int64_t nanosAt(std::int64_t sample, int rate = 44100)
{
  return sample * 1'000'000'000 / rate;
}

// Stereo whose left side is the segment position plus one: a record's first
// sample tells where the frame's audio came from, and silence reads as 0.
std::vector<float> positions(std::int64_t from, std::int64_t count)
{
  std::vector<float> samples(static_cast<std::size_t>(2 * count), 0.5f);
  for (std::int64_t i = 0; i < count; ++i) samples[static_cast<std::size_t>(2 * i)] = static_cast<float>(from + i + 1);
  return samples;
}

std::vector<Drawn> drawAll(PushedFrames& frames)
{
  std::vector<Drawn> drawn;
  while (frames.frameReady()) {
    drawn.push_back({frames.nextFrame(), frames.nextTime(), frames.left()[0]});
    frames.frameDone();
  }
  return drawn;
}

// Pushes samples [from, from + count) stamped `shift` samples off where
// they belong, in buffers of 1,000.
void pushStamped(PushedFrames& frames, std::int64_t from, std::int64_t count, std::int64_t shift,
                 std::vector<Drawn>& drawn)
{
  const auto samples = positions(from, count);
  for (std::int64_t at = 0; at < count; at += 1000) {
    const std::int64_t n = std::min<std::int64_t>(1000, count - at);
    frames.add(nanosAt(from + at + shift), samples.data() + 2 * at, n);
    const auto more = drawAll(frames);
    drawn.insert(drawn.end(), more.begin(), more.end());
  }
}

// Where each frame's audio comes from, as the first sample's position plus
// one (0 for silence), for stamps that jitter, skip ahead or go back.
TEST(PlacedByTime, StampsWithinTheResyncDistanceGoOnAndFurtherOnesArePlaced)
{
  struct Case {
    const char* name;
    std::int64_t shift;   // of the second half's stamps, in samples
    std::int64_t gap;     // samples of silence after the first half
    std::int64_t offset;  // the audio at position p after that is sample p - offset
    std::int64_t frames;
  };
  const FrameRate rate{25, 1};
  const std::int64_t half = 22050, resync = trevo::kResyncNanos * 44100 / 1'000'000'000;
  // Back by 0.2 s in buffers of 1,000: what overlaps what has arrived is
  // dropped, buffer by buffer, until the stamps come within the resync
  // distance (8,000 samples in) and the rest goes on from the first half.
  for (const Case c : {Case{"jitter ahead", resync - 1, 0, 0, 25}, Case{"jitter behind", 1 - resync, 0, 0, 25},
                       Case{"a hole of 0.2 s", 8820, 8820, 8820, 30}, Case{"back by 0.2 s", -8820, 0, -8000, 21}}) {
    PushedFrames frames = byTime(rate);
    std::vector<Drawn> drawn;
    pushStamped(frames, 0, half, 0, drawn);
    pushStamped(frames, half, half, c.shift, drawn);
    frames.end();
    const auto last = drawAll(frames);
    drawn.insert(drawn.end(), last.begin(), last.end());
    ASSERT_EQ(static_cast<std::int64_t>(drawn.size()), c.frames) << c.name;
    for (std::size_t n = 0; n < drawn.size(); ++n) {
      const auto frame = static_cast<std::int64_t>(n);
      EXPECT_EQ(drawn[n].date, trevo::frameTime(frame, rate)) << c.name << ", frame " << n;
      const std::int64_t start = trevo::frameStartSample(frame, rate);
      float want = static_cast<float>(start + 1);
      if (start >= half) want = start < half + c.gap ? 0 : static_cast<float>(start - c.offset + 1);
      EXPECT_EQ(drawn[n].first, want) << c.name << ", frame " << n;
    }
    EXPECT_EQ(frames.starts(), 1) << c.name;
  }
}

// A gap is silence on the same grid, drawn as it goes in: ten minutes of
// it never wait for the next buffer, and the audio after it is in place.
TEST(PlacedByTime, AGapIsSilenceDrawnAsItGoesIn)
{
  const FrameRate rate{30, 1};
  PushedFrames frames = byTime(rate);
  const auto before = positions(0, 4410);
  frames.add(0, before.data(), 4410);
  auto drawn = drawAll(frames);
  const std::int64_t gapEnd = 600 * std::int64_t{44100};
  frames.gapTo(nanosAt(gapEnd));
  const auto gap = drawAll(frames);
  ASSERT_EQ(static_cast<std::int64_t>(drawn.size() + gap.size()), trevo::frameAtSample(gapEnd - 512, rate) + 1);
  EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](const Drawn& d) { return d.first == 0; }));
  const auto after = positions(gapEnd, 4410);
  frames.add(nanosAt(gapEnd), after.data(), 4410);
  frames.end();
  const auto rest = drawAll(frames);
  ASSERT_FALSE(rest.empty());
  const std::int64_t start = trevo::frameStartSample(rest.back().frame, rate);
  EXPECT_EQ(rest.back().first, static_cast<float>(start + 1));
  EXPECT_EQ(rest.back().frame + 1, trevo::frameCount(gapEnd + 4410, rate));
}

// At a rate of its own, stamped to the nanosecond as GStreamer stamps: two
// seconds give two seconds of frames on one grid, never started again.
TEST(PlacedByTime, ResampledAudioStaysOnOneGrid)
{
  PushedFrames frames = byTime({25, 1}, 48000);
  std::vector<float> samples(2 * 96000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  std::vector<Drawn> drawn;
  for (std::int64_t at = 0; at < 96000; at += 1024) {
    frames.add(nanosAt(at, 48000), samples.data() + 2 * at, std::min<std::int64_t>(1024, 96000 - at));
    const auto more = drawAll(frames);
    drawn.insert(drawn.end(), more.begin(), more.end());
  }
  frames.end();
  const auto last = drawAll(frames);
  drawn.insert(drawn.end(), last.begin(), last.end());
  ASSERT_EQ(drawn.size(), 50u);
  for (const Drawn& d : drawn) EXPECT_EQ(d.date, d.frame * 40'000'000);
  EXPECT_EQ(frames.starts(), 1);
}

// After the end, a segment takes no more audio until it starts again.
TEST(PlacedByTime, NothingAfterTheEndUntilARestart)
{
  PushedFrames frames = byTime();
  const auto samples = positions(0, 4410);
  frames.add(0, samples.data(), 4410);
  frames.end();
  EXPECT_EQ(drawAll(frames).size(), 3u);
  frames.add(nanosAt(4410), samples.data(), 4410);
  EXPECT_TRUE(drawAll(frames).empty());
  frames.restart();
  frames.add(0, samples.data(), 4410);
  frames.end();
  EXPECT_EQ(drawAll(frames).size(), 3u);
}

}  // namespace
