// The player's track-gain pass beside the picture: the gain it hands over
// is the one the player used to wait for, from the tags or measured; it
// hands over nothing where the mode does not want it or the input cannot be
// read twice; a failure is said once; and it stops when the player goes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/auto_gain.h"
#include "host/audio/track_loudness.h"
#include "host/play/track_gain_pass.h"
#include "tests/host/trevo_harness.h"

namespace trevo {
namespace {

using namespace std::chrono_literals;

// The gain once the pass is done (a few seconds at the most here).
std::optional<float> finished(TrackGainPass& pass, std::vector<std::string>& said)
{
  const MessageSink warn = [&said](const std::string& line) { said.push_back(line); };
  for (int i = 0; i < 3000 && pass.measuring(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(pass.measuring());
  const auto gain = pass.take(warn);
  EXPECT_FALSE(pass.take(warn)) << "handed over twice";
  return gain;
}

TEST(TrackGainPass, HandsOverTheGainThePlayerUsedToWaitFor)
{
  test::ScratchFolder folder;
  const auto plain = folder / "plain.flac";
  test::makeAudio(plain, "aevalsrc=0.05*sin(2*PI*220*t)|0.03*sin(2*PI*330*t):s=44100:d=3");
  const auto tagged = folder / "tagged.flac";
  test::makeAudio(tagged, "aevalsrc=0.05*sin(2*PI*220*t):s=44100:d=1", {"-metadata", "REPLAYGAIN_TRACK_GAIN=-6.5 dB"});
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> input;
    GainMode mode;
  };
  const std::vector<Case> cases = {
      {"measured", plain, GainMode{}},
      {"--gain track", plain, GainMode(GainMode::Kind::Track)},
      {"from the tags", tagged, GainMode{}},
      {"the demo", std::nullopt, GainMode{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = findTrackGain(c.input, std::nullopt, c.mode, {});
    ASSERT_TRUE(expected);
    TrackGainPass pass(c.input, c.mode, {});
    std::vector<std::string> said;
    const auto gain = finished(pass, said);
    ASSERT_TRUE(gain);
    EXPECT_EQ(*gain, expected->gain);
    EXPECT_TRUE(said.empty());
  }
  // The tags win: -18 LUFS less -6.5 dB, brought to the target.
  TrackGainPass pass(tagged, GainMode{}, {});
  std::vector<std::string> said;
  EXPECT_EQ(finished(pass, said), trackGainFor(-18.0 + 6.5));
}

TEST(TrackGainPass, NothingToWaitForWhereTheGainDoesNotComeFromTheTrack)
{
  test::ScratchFolder folder;
  const auto input = folder / "song.flac";
  test::makeAudio(input, "sine=frequency=440:duration=1");
  struct Case {
    const char* name;
    std::filesystem::path input;
    GainMode mode;
    const char* says;  // through warn at once; "": nothing
  };
  const std::vector<Case> cases = {
      {"follow", input, GainMode(GainMode::Kind::Follow), ""},
      {"a fixed gain", input, GainMode::fixed(2), ""},
      {"auto from standard input", "-", GainMode{}, ""},
      {"track from standard input", "-", GainMode(GainMode::Kind::Track), "can be read only once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    const MessageSink warn = [&said](const std::string& line) { said.push_back(line); };
    TrackGainPass pass(c.input, c.mode, warn);
    EXPECT_FALSE(pass.measuring());
    EXPECT_FALSE(pass.take(warn));
    if (*c.says == '\0') {
      EXPECT_TRUE(said.empty()) << said.front();
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said.front().find(c.says), std::string::npos) << said.front();
    }
  }
}

TEST(TrackGainPass, AFailureIsSaidOnceAndTheGainFollows)
{
  test::ScratchFolder folder;
  const auto input = folder / "not-audio.flac";
  {
    std::ofstream(input) << "not audio at all";
  }
  TrackGainPass pass(input, GainMode{}, {});
  std::vector<std::string> said;
  EXPECT_FALSE(finished(pass, said));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said.front().rfind("the track gain could not be measured (", 0), 0u) << said.front();
  EXPECT_NE(said.front().find("not-audio.flac"), std::string::npos) << said.front();
  EXPECT_NE(said.front().find("the gain follows the music"), std::string::npos) << said.front();
}

TEST(TrackGainPass, ShowsHowFarItHasComeAndStopsWhenThePlayerGoes)
{
  // Six hours of silence at 4 kHz: seconds to measure, under a second to make.
  test::ScratchFolder folder;
  const auto input = folder / "long.flac";
  test::makeAudio(input, "anullsrc=sample_rate=4000:channel_layout=mono", {"-t", "21600"});
  std::optional<TrackGainPass> pass;
  pass.emplace(input, GainMode{}, MessageSink{});
  for (int i = 0; i < 500 && pass->share() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(pass->measuring());
  EXPECT_GT(pass->share(), 0.0);
  EXPECT_LT(pass->share(), 1.0);
  const std::string text = measuringText(pass->share());
  EXPECT_EQ(text.rfind("measuring the track gain, ", 0), 0u) << text;
  EXPECT_EQ(text.back(), '%') << text;
  // Gone in the middle: the pass stops there rather than running on.
  pass.reset();
  EXPECT_EQ(measuringText(0), "measuring the track gain");
  EXPECT_EQ(measuringText(0.999), "measuring the track gain, 99 %");
}

}  // namespace
}  // namespace trevo
