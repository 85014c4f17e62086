// The loudness meter behind the track gain, against what BS.1770 states for
// a sine, against FFmpeg's ebur128 filter on a fixture and against
// libebur128 on random input; its gates; and the track's loudness taken
// from its tags before any measure.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio/loudness.h"
#include "host/audio/track_loudness.h"
#include "tests/host/test_audio_fixtures.h"

namespace {

using trevo::AudioTrack;

// libebur128's integrated loudness, fed the same chunks.
double libebur128(const AudioTrack& track, std::size_t chunk)
{
  ebur128_state* state = ebur128_init(2, trevo::kWorkingRate, EBUR128_MODE_I);
  std::vector<float> interleaved;
  for (std::size_t at = 0; at < track.left.size(); at += chunk) {
    const std::size_t count = std::min(chunk, track.left.size() - at);
    interleaved.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
      interleaved[2 * i] = track.left[at + i];
      interleaved[2 * i + 1] = track.right[at + i];
    }
    ebur128_add_frames_float(state, interleaved.data(), count);
  }
  double lufs = 0;
  ebur128_loudness_global(state, &lufs);
  ebur128_destroy(&state);
  return lufs;
}

TEST(Loudness, OfAFullScaleSineIsWhatBs1770States)
{
  // 997 Hz at full scale reads -3.01 LUFS in one channel, 0 in both.
  AudioTrack sine;
  for (int i = 0; i < 5 * trevo::kWorkingRate; ++i)
    sine.left.push_back(static_cast<float>(std::sin(2 * std::numbers::pi * 997 * i / trevo::kWorkingRate)));
  sine.right.assign(sine.left.size(), 0.0f);
  EXPECT_NEAR(*trevo::integratedLoudness(sine.left, sine.right), -3.01, 0.02);
  EXPECT_NEAR(*trevo::integratedLoudness(sine.left, sine.left), 0.0, 0.02);
}

TEST(Loudness, AgreesWithFfmpegsEbur128Filter)
{
  const AudioTrack track = trevo::testing::stepFixture(8, -30);
  const auto wav = trevo::testing::scratchFile("loudness-step.wav");
  const auto log = trevo::testing::scratchFile("loudness-step.txt");
  trevo::testing::writeFloatWav(wav, track);
  std::ostringstream command;
  command << '"' << TREVO_FFMPEG << "\" -nostdin -hide_banner -nostats -i " << wav << " -af ebur128 -f null - 2> "
          << log;
  ASSERT_EQ(std::system(command.str().c_str()), 0);
  // The summary's last "I:" line: "    I:         -22.4 LUFS".
  std::ifstream in(log);
  std::optional<double> reference;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    double value = 0;
    if (words >> key >> value && key == "I:") reference = value;
  }
  ASSERT_TRUE(reference) << "no integrated loudness in ffmpeg's output";
  // FFmpeg gates on a histogram of 0.1 LU steps and prints a tenth of a LU.
  EXPECT_NEAR(*trevo::integratedLoudness(track.left, track.right), *reference, 0.1);
  const auto measured = trevo::trackLoudness(wav, std::nullopt);
  EXPECT_EQ(measured.from, "measured");
  EXPECT_NEAR(*measured.lufs, *reference, 0.1);
}

// Random passages of random levels (some below either gate), fed in chunks
// of random size.
TEST(Loudness, AgreesWithLibebur128OnRandomInput)
{
  std::uint32_t state = 99;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  for (int round = 0; round < 6; ++round) {
    AudioTrack track;
    const int passages = 2 + static_cast<int>(next() * 8);
    for (int p = 0; p < passages; ++p) {
      const double gain = std::pow(10.0, (-80 + 80 * next()) / 20);
      const auto length = static_cast<std::size_t>((0.1 + 3 * next()) * trevo::kWorkingRate);
      const double hz = 30 + 8000 * next() * next();
      for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(track.left.size()) / trevo::kWorkingRate;
        track.left.push_back(
            static_cast<float>(gain * (0.7 * std::sin(2 * std::numbers::pi * hz * t) + 0.3 * (2 * next() - 1))));
        track.right.push_back(static_cast<float>(gain * (2 * next() - 1)));
      }
    }
    const std::size_t chunk = 1 + static_cast<std::size_t>(next() * 20000);
    trevo::LoudnessMeter meter;
    for (std::size_t at = 0; at < track.left.size(); at += chunk) {
      const std::size_t count = std::min(chunk, track.left.size() - at);
      meter.add(std::span(track.left).subspan(at, count), std::span(track.right).subspan(at, count));
    }
    const double reference = libebur128(track, chunk);
    SCOPED_TRACE("round " + std::to_string(round) + ", reference " + std::to_string(reference));
    if (!std::isfinite(reference)) {
      EXPECT_FALSE(meter.integrated());
      continue;
    }
    ASSERT_TRUE(meter.integrated());
    EXPECT_NEAR(*meter.integrated(), reference, 0.01);
  }
}

// Silence, and less than one 400 ms block, have no loudness; silence and a
// passage far below the rest (gated relatively) leave a song's loudness as
// it is, but for the few blocks that straddle the edges (ungated, 5 s of
// silence and 4 s of the whisper would take 5 LU off).
TEST(Loudness, GatesSilenceAndFarQuieterPassages)
{
  const std::vector<float> silence(5 * trevo::kWorkingRate, 0.0f);
  EXPECT_FALSE(trevo::integratedLoudness(silence, silence));
  const AudioTrack song = trevo::testing::stepFixture(4, -20);
  const std::span<const float> blip = std::span(song.left).first(trevo::kWorkingRate / 4);
  EXPECT_FALSE(trevo::integratedLoudness(blip, blip));

  const double alone = *trevo::integratedLoudness(song.left, song.right);
  AudioTrack padded = song;
  const AudioTrack whisper = trevo::testing::stepFixture(4, -60);
  padded.left.insert(padded.left.begin(), silence.begin(), silence.end());
  padded.right.insert(padded.right.begin(), silence.begin(), silence.end());
  padded.left.insert(padded.left.end(), whisper.left.begin(), whisper.left.end());
  padded.right.insert(padded.right.end(), whisper.right.begin(), whisper.right.end());
  EXPECT_NEAR(*trevo::integratedLoudness(padded.left, padded.right), alone, 0.3);
}

// The tags' own figures, each on its reference (-18 LUFS for ReplayGain,
// -23 for R128); ReplayGain's wins; what does not read as a gain is passed
// over; a file with tags is not measured.
TEST(TrackLoudness, TagsWinOverTheMeasure)
{
  struct Case {
    const char* name;
    std::optional<std::string> replayGain, r128;
    std::optional<double> lufs;  // none: measured
  };
  const Case cases[] = {
      {"replaygain", "-7.50 dB", std::nullopt, -10.5},
      {"replaygain-positive", "+3.2 dB", std::nullopt, -21.2},
      {"r128", std::nullopt, "-2560", -13.0},
      {"both", "-1 dB", "-2560", -17.0},
      {"unreadable", "loud", "12x", std::nullopt},
      {"unreadable-replaygain", "n/a", "512", -25.0},
      {"none", std::nullopt, std::nullopt, std::nullopt},
  };
  const AudioTrack track = trevo::testing::stepFixture(3, -30);
  const auto wav = trevo::testing::scratchFile("tags.wav");
  trevo::testing::writeFloatWav(wav, track);
  const double measured = *trevo::integratedLoudness(track.left, track.right);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = trevo::loudnessFromTags(c.replayGain, c.r128);
    ASSERT_EQ(parsed.has_value(), c.lufs.has_value());
    if (parsed) {
      EXPECT_NEAR(*parsed->lufs, *c.lufs, 1e-9);
    }

    const auto flac = trevo::testing::scratchFile(std::string("tags-") + c.name + ".flac");
    std::string tags;
    if (c.replayGain) tags += " -metadata REPLAYGAIN_TRACK_GAIN=\"" + *c.replayGain + "\"";
    if (c.r128) tags += " -metadata R128_TRACK_GAIN=\"" + *c.r128 + "\"";
    std::ostringstream arguments;
    arguments << "-i " << wav << tags << " -c:a flac -sample_fmt s32 " << flac;
    ASSERT_TRUE(trevo::testing::ffmpeg(arguments.str()));
    const trevo::TrackLoudness got = trevo::trackLoudness(flac, std::nullopt);
    if (c.lufs) {
      EXPECT_NEAR(*got.lufs, *c.lufs, 1e-9);
      EXPECT_NE(got.from, "measured");
      EXPECT_EQ(got.seconds, 0);
    } else {
      EXPECT_EQ(got.from, "measured");
      EXPECT_NEAR(*got.lufs, measured, 0.01);  // FLAC holds 24 bits of the float samples
    }
  }
}

}  // namespace
