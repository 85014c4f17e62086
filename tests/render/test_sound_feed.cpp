// The sound-track feed: where a render's sound comes from (the inputs, the
// working audio, none for a snapshot or a later part), the cut to the start
// and duration to the sample, an album's tracks joined without a gap or an
// overlap, and the sound handed on a frame's worth at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/render/sound_feed.h"
#include "tests/host/trevo_harness.h"

namespace {

namespace fs = std::filesystem;
using trevo::SoundFrom;

// A 16-bit PCM WAV whose every sample is value(i, channel): small fixtures
// whose samples the decoder gives back exactly (as value / 32768).
void writeWav(const fs::path& file, int rate, int channels, int frames,
              const std::function<std::int16_t(int i, int channel)>& value)
{
  std::ofstream out(file, std::ios::binary);
  const auto word = [&](std::uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out.put(static_cast<char>((v >> (8 * b)) & 0xFF));
  };
  const auto data = static_cast<std::uint32_t>(frames * channels * 2);
  out << "RIFF";
  word(36 + data, 4);
  out << "WAVEfmt ";
  word(16, 4);
  word(1, 2);
  word(static_cast<std::uint32_t>(channels), 2);
  word(static_cast<std::uint32_t>(rate), 4);
  word(static_cast<std::uint32_t>(rate * channels * 2), 4);
  word(static_cast<std::uint32_t>(channels * 2), 2);
  word(16, 2);
  out << "data";
  word(data, 4);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) word(static_cast<std::uint16_t>(value(i, c)), 2);
  }
}

// Sample i of a fixture: a ramp that repeats only after far more samples
// than any fixture holds, other in each channel and in each file.
std::int16_t ramp(int file, int i, int channel)
{
  return static_cast<std::int16_t>((i % 30000) * (channel == 0 ? 1 : -1) + file * 1000);
}

// What the feed hands on, as it would reach the writer.
struct Heard {
  std::vector<std::vector<float>> planes;
  int calls = 0;

  trevo::SoundOut out(int channels)
  {
    planes.resize(static_cast<std::size_t>(channels));
    return [this](const float* const* p, std::size_t count) {
      ++calls;
      for (std::size_t c = 0; c < planes.size(); ++c) planes[c].insert(planes[c].end(), p[c], p[c] + count);
    };
  }
  std::size_t samples() const { return planes.empty() ? 0 : planes[0].size(); }
};

trevo::RenderJob jobFor(const fs::path& input)
{
  trevo::RenderJob job;
  job.input = input;
  job.output = "out.mp4";
  job.look.rate = {30, 1};
  return job;
}

// Every frame of a render of frames frames, then the rest.
Heard feedAll(trevo::SoundFeed& feed, std::int64_t frames)
{
  Heard heard;
  const trevo::SoundOut out = heard.out(feed.format().channels);
  for (std::int64_t n = 1; n <= frames; ++n) feed.afterFrame(n, {}, {}, out);
  feed.finish(out);
  return heard;
}

// Where the sound comes from, for each kind of job.
struct SourceCase {
  const char* name;
  std::function<void(trevo::RenderJob&, const fs::path& folder)> job;
  trevo::OutputKind kind = trevo::OutputKind::Mp4;
  SoundFrom from;
  int channels;  // the writer's channels
  int rate;
  bool warns = false;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
  *os << c.name;
}

class SoundSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SoundSources, FollowTheJob)
{
  const SourceCase& c = GetParam();
  trevo::test::ScratchFolder folder;
  writeWav(folder / "mono.wav", 48000, 1, 4800, [](int i, int ch) { return ramp(0, i, ch); });
  trevo::RenderJob job = jobFor(folder / "mono.wav");
  c.job(job, folder.path());
  std::vector<std::string> warnings;
  const trevo::SoundFeed feed(job, c.kind, job.start, [&](const std::string& line) { warnings.push_back(line); });
  EXPECT_EQ(feed.from(), c.from);
  EXPECT_EQ(feed.format().channels, c.channels);
  EXPECT_EQ(feed.format().rate, c.rate);
  ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
  if (c.warns) {
    EXPECT_NE(warnings[0].find("can be read only once"), std::string::npos) << warnings[0];
  }
}

INSTANTIATE_TEST_SUITE_P(SoundFeed, SoundSources,
                         ::testing::Values(SourceCase{"AFileItsOwn", [](auto&, auto&) {}, trevo::OutputKind::Mp4,
                                                      SoundFrom::Inputs, 1, 48000},
                                           SourceCase{"TheDemoItsWorkingAudio",
                                                      [](auto& job, auto&) { job.input.reset(); },
                                                      trevo::OutputKind::WebM, SoundFrom::WorkingAudio, 2, 44100},
                                           SourceCase{"APipeTheWorkingAudioAndSaysWhy",
                                                      [](auto& job, auto& folder) {
                                                        ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
                                                        job.input = folder / "pipe";
                                                      },
                                                      trevo::OutputKind::Mp4, SoundFrom::WorkingAudio, 2, 44100, true},
                                           SourceCase{"APipeQuietly",
                                                      [](auto& job, auto& folder) {
                                                        ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
                                                        job.input = folder / "pipe";
                                                        job.quiet = true;
                                                      },
                                                      trevo::OutputKind::Mp4, SoundFrom::WorkingAudio, 2, 44100},
                                           SourceCase{"ASnapshotNone", [](auto& job, auto&) { job.snapshotAt = 0.1; },
                                                      trevo::OutputKind::Png, SoundFrom::Nothing, 2, 44100},
                                           SourceCase{"FramesWithoutSoundNone", [](auto&, auto&) {},
                                                      trevo::OutputKind::Y4m, SoundFrom::Nothing, 2, 44100},
                                           SourceCase{"TheFirstPartTheWholeInputs",
                                                      [](auto& job, auto&) {
                                                        job.part = {{1, 3}};
                                                      },
                                                      trevo::OutputKind::Mp4, SoundFrom::Inputs, 1, 48000},
                                           SourceCase{"ALaterPartNoChannels",
                                                      [](auto& job, auto&) {
                                                        job.part = {{2, 3}};
                                                      },
                                                      trevo::OutputKind::Mp4, SoundFrom::Nothing, 0, 44100},
                                           SourceCase{"APartOfTheDemoNoChannels",
                                                      [](auto& job, auto&) {
                                                        job.input.reset();
                                                        job.part = {{1, 2}};
                                                      },
                                                      trevo::OutputKind::Mp4, SoundFrom::Nothing, 0, 44100}),
                         [](const auto& param) { return std::string(param.param.name); });

// The sound from the first frame written to where the duration ends, to the
// sample: a replay's first frame may start before the job's start, and the
// duration still ends where the job's does.
struct CutCase {
  const char* name;
  double jobStart;
  double feedStart;  // the first written frame's start
  double duration;
  int firstSample;  // of the file, at 48 kHz
  int samples;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
  *os << c.name;
}

class SoundCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(SoundCuts, StopExactlyAtTheDuration)
{
  const CutCase& c = GetParam();
  trevo::test::ScratchFolder folder;
  writeWav(folder / "in.wav", 48000, 2, 3 * 48000, [](int i, int ch) { return ramp(0, i, ch); });
  trevo::RenderJob job = jobFor(folder / "in.wav");
  job.start = c.jobStart;
  job.duration = c.duration;
  trevo::SoundFeed feed(job, trevo::OutputKind::Mp4, c.feedStart, {});
  // More frames than the duration holds: the feed itself stops.
  Heard heard;
  const trevo::SoundOut out = heard.out(2);
  for (std::int64_t n = 1; n <= 60; ++n) {
    feed.afterFrame(n, {}, {}, out);
    ASSERT_EQ(feed.position(), std::min<std::int64_t>(n * 48000 / 30, c.samples)) << "after frame " << n;
  }
  feed.finish(out);
  ASSERT_EQ(heard.samples(), static_cast<std::size_t>(c.samples));
  for (int i = 0; i < c.samples; ++i) {
    ASSERT_EQ(heard.planes[0][static_cast<std::size_t>(i)], ramp(0, c.firstSample + i, 0) / 32768.0f) << i;
    ASSERT_EQ(heard.planes[1][static_cast<std::size_t>(i)], ramp(0, c.firstSample + i, 1) / 32768.0f) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SoundFeed, SoundCuts,
                         ::testing::Values(CutCase{"FromTheStart", 0, 0, 1.25, 0, 60000},
                                           CutCase{"FromAStart", 0.5, 0.5, 1.25, 24000, 60000},
                                           CutCase{"FromAReplaysFirstFrame", 0.51, 0.5, 1.25, 24000, 60480}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SoundFeed, JoinsAnAlbumsTracksWithoutAGapOrAnOverlap)
{
  trevo::test::ScratchFolder folder;
  const int lengths[] = {48000, 33600, 4410};
  std::vector<fs::path> files;
  for (int f = 0; f < 3; ++f) {
    files.push_back(folder / ("track" + std::to_string(f) + ".wav"));
    writeWav(files.back(), 48000, 2, lengths[f], [f](int i, int ch) { return ramp(f + 1, i, ch); });
  }
  trevo::RenderJob job = jobFor(files[0]);
  job.moreInputs = {files[1], files[2]};
  // Frames that start between samples: the sound still keeps with them.
  job.look.rate = {24000, 1001};
  trevo::SoundFeed feed(job, trevo::OutputKind::Matroska, 0, {});
  ASSERT_EQ(feed.from(), SoundFrom::Inputs);
  const Heard heard = feedAll(feed, 20);
  std::vector<float> want;
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < lengths[f]; ++i) want.push_back(ramp(f + 1, i, 1) / 32768.0f);
  }
  ASSERT_EQ(heard.samples(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(heard.planes[1][i], want[i]) << "sample " << i;
}

TEST(SoundFeed, HandsOnTheWorkingAudioAsEachFrameShowsIt)
{
  trevo::RenderJob job;
  job.output = "demo.mp4";
  trevo::SoundFeed feed(job, trevo::OutputKind::Mp4, 0, {});
  ASSERT_EQ(feed.from(), SoundFrom::WorkingAudio);
  const std::vector<float> left{0.25f, 0.5f, -0.75f}, right{-0.125f, 0, 1};
  Heard heard;
  const trevo::SoundOut out = heard.out(2);
  feed.afterFrame(1, left, right, out);
  feed.afterFrame(2, {}, {}, out);  // past the end: nothing
  feed.finish(out);
  EXPECT_EQ(heard.calls, 1);
  EXPECT_EQ(heard.planes[0], left);
  EXPECT_EQ(heard.planes[1], right);
}

}  // namespace
