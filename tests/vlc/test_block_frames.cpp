// The VLC stream logic without VLC: frames on the shared grid whatever the
// block sizes and the rate, dated from their start samples, and started
// again by a seek or a cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/pump/frame_grid.h"
#include "host/vlc/block_frames.h"

namespace {

using trevo::BlockFrames;
using trevo::FrameRate;

constexpr std::int64_t kOrigin = 5'000'000;  // VLC's dates are microseconds of its own clock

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
std::vector<Drawn> play(BlockFrames& frames, const std::vector<float>& samples, int channels, int rate,
                        std::int64_t block, std::int64_t origin = kOrigin, bool ends = true)
{
  std::vector<Drawn> drawn;
  const auto count = static_cast<std::int64_t>(samples.size()) / channels;
  const auto drawReady = [&] {
    while (frames.frameReady()) {
      drawn.push_back({frames.nextFrame(), frames.nextDate(), frames.left().empty() ? NAN : frames.left()[0]});
      frames.frameDone();
    }
  };
  for (std::int64_t at = 0; at < count; at += block) {
    const std::int64_t n = std::min(block, count - at);
    frames.add(origin + at * 1'000'000 / rate, samples.data() + at * channels, n);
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

class BlockFramesAtTheWorkingRate : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockFramesAtTheWorkingRate, EveryFrameOnTheGridDatedFromItsStartSample)
{
  const BlockCase& c = GetParam();
  constexpr std::int64_t kSamples = 44100 + 777;
  BlockFrames frames(c.rate, 44100, {0x1, 0x2});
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
INSTANTIATE_TEST_SUITE_P(Blocks, BlockFramesAtTheWorkingRate,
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

class BlockFramesAtOtherRates : public ::testing::TestWithParam<RateCase> {};

// Two seconds of a file at its own rate make two seconds of frames, however
// the rate and the channels: the grid counts working samples.
TEST_P(BlockFramesAtOtherRates, TwoSecondsMakeTwoSecondsOfFrames)
{
  const RateCase& c = GetParam();
  const std::int64_t count = 2 * c.rate;
  std::vector<float> samples(static_cast<std::size_t>(count * c.channels));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  BlockFrames frames({25, 1}, c.rate, std::vector<std::uint64_t>(static_cast<std::size_t>(c.channels), 0));
  const auto drawn = play(frames, samples, c.channels, c.rate, c.block);
  EXPECT_EQ(drawn.size(), 50u);
  for (const Drawn& d : drawn) EXPECT_EQ(d.date, kOrigin + d.frame * 40'000);
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockFramesAtOtherRates,
                         ::testing::Values(RateCase{"Mp3At22050", 22050, 2, 1152}, RateCase{"OpusAt48k", 48000, 2, 960},
                                           RateCase{"MonoAt8k", 8000, 1, 160},
                                           RateCase{"FivePointOne", 48000, 6, 1024}),
                         [](const auto& param) { return std::string(param.param.name); });

// Mono at the working rate goes to both sides as it is.
TEST(BlockFrames, MonoFeedsBothSides)
{
  BlockFrames frames({30, 1}, 44100, {0x4});
  std::vector<float> mono(2000);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i) / 4096;
  frames.add(kOrigin, mono.data(), 2000);
  ASSERT_TRUE(frames.frameReady());
  ASSERT_EQ(frames.left().size(), 512u);
  for (std::size_t i = 0; i < 512; ++i) {
    EXPECT_EQ(frames.left()[i], mono[i]);
    EXPECT_EQ(frames.right()[i], mono[i]);
  }
}

// After a seek VLC flushes and goes on with a block from elsewhere in the
// file: frame 0 again, at that block's first sample and date.
TEST(BlockFrames, AFlushStartsTheGridAtTheNextBlock)
{
  BlockFrames frames({30, 1}, 44100, {0x1, 0x2});
  const auto samples = counting(44100);
  play(frames, std::vector<float>(samples.begin(), samples.begin() + 2 * 10000), 2, 44100, 2205);
  frames.flush();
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
TEST(BlockFrames, AJumpOrACutStartsAgainAndRoundedDatesDoNot)
{
  struct Case {
    std::int64_t offset;  // from where the next block should be, microseconds
    bool discontinuity;
    int starts;
  };
  for (const Case c :
       {Case{0, false, 1}, Case{trevo::kBlockResyncMicros, false, 1}, Case{trevo::kBlockResyncMicros + 1, false, 2},
        Case{-trevo::kBlockResyncMicros - 1, false, 2}, Case{0, true, 2}}) {
    BlockFrames frames({30, 1}, 44100, {0x1, 0x2});
    const auto samples = counting(4410);
    // 1152 samples are 26,122.4 us: the dates round.
    play(frames, std::vector<float>(samples.begin(), samples.begin() + 2 * 3456), 2, 44100, 1152, kOrigin, false);
    const std::int64_t due = kOrigin + std::int64_t{3456} * 1'000'000 / 44100 + c.offset;
    frames.add(due, samples.data(), 1152, c.discontinuity);
    EXPECT_EQ(frames.starts(), c.starts) << "offset " << c.offset << (c.discontinuity ? ", cut" : "");
  }
}

}  // namespace
