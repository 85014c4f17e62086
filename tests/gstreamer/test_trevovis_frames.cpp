// trevovis pictures: independent instances, and the same frames as the
// trevo program draws from the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/gstreamer/vis_harness.h"
#include "tests/host/test_audio_fixtures.h"
#include "tests/host/trevo_harness.h"

namespace {

using trevo::test::Frame;
using trevo::test::Interleaved;
using trevo::test::toneSamples;
using trevo::test::VisHarness;
using trevo::test::VisOptions;

TEST(TrevovisFrames, TrailsChangeWhilePlayingFromTheNextFrame)
{
  const Interleaved audio = toneSamples(44100);
  VisHarness plain, changed;
  plain.pushAll(audio, {2205});
  plain.eos();
  const auto without = plain.pull();
  changed.pushAll(Interleaved(audio.begin(), audio.begin() + 2 * 22050), {2205});
  GstElement* vis = gst_harness_find_element(changed.get(), "trevovis");
  g_object_set(vis, "trails", 0.8, nullptr);
  gst_object_unref(vis);
  for (std::int64_t at = 22050; at < 44100; at += 2205) ASSERT_EQ(changed.push(audio, at, 2205), GST_FLOW_OK);
  changed.eos();
  const auto with = changed.pull();
  ASSERT_EQ(with.size(), 25u);
  ASSERT_EQ(without.size(), with.size());
  // Frames 0 to 12 were drawn before the change.
  for (std::size_t n = 0; n < 13; ++n) EXPECT_EQ(with[n].pixels, without[n].pixels) << "frame " << n;
  for (std::size_t n = 13; n < with.size(); ++n) EXPECT_NE(with[n].pixels, without[n].pixels) << "frame " << n;
}

// A gain the element cannot read is refused where a user sees it (a
// warning on standard error, as GObject gives for a number out of range),
// and the one it had stays.
TEST(TrevovisFrames, AGainItCannotReadIsRefusedAloudAndTheOldOneKept)
{
  GstElement* vis = gst_element_factory_make("trevovis", nullptr);
  ASSERT_NE(vis, nullptr);
  std::vector<std::string> warnings;
  const auto keep = [](const gchar*, GLogLevelFlags level, const gchar* message, gpointer data) {
    if ((level & G_LOG_LEVEL_WARNING) != 0) static_cast<std::vector<std::string>*>(data)->push_back(message);
  };
  const guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, keep, &warnings);
  g_object_set(vis, "gain", "2.5", nullptr);
  for (const char* bad : {"abc", "-1", "nan", ""}) g_object_set(vis, "gain", bad, nullptr);
  g_log_remove_handler(nullptr, handler);
  gchar* gain = nullptr;
  g_object_get(vis, "gain", &gain, nullptr);
  EXPECT_STREQ(gain, "2.5");
  g_free(gain);
  gst_object_unref(vis);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_NE(warnings[0].find("gain \"abc\": give auto, track, follow or a number of at least 0; keeping 2.5"),
            std::string::npos)
      << warnings[0];
}

TEST(TrevovisFrames, TwoInstancesInOneProcessDrawTheSameAnimation)
{
  // Trails make every frame depend on all before it; a module image shared
  // between the two would advance twice per frame and scramble both.
  const VisOptions options{.width = 48, .height = 32, .trails = 0.7};
  VisHarness a(options), b(options);
  const Interleaved audio = toneSamples(44100);
  for (std::int64_t at = 0; at < 44100; at += 2205) {
    ASSERT_EQ(a.push(audio, at, 2205), GST_FLOW_OK);
    ASSERT_EQ(b.push(audio, at, 2205), GST_FLOW_OK);
  }
  a.eos();
  b.eos();
  const auto fa = a.pull(), fb = b.pull();
  ASSERT_EQ(fa.size(), 25u);
  ASSERT_EQ(fb.size(), fa.size());
  for (std::size_t n = 0; n < fa.size(); ++n) ASSERT_EQ(fa[n].pixels, fb[n].pixels) << "frame " << n;
  EXPECT_NE(fa[0].pixels, fa[24].pixels);
}

std::string readFile(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RenderCase {
  const char* name;
  const char* rate;
  std::size_t frames;  // in 1 s
  double trails;       // 0: none
  const char* gain;
  int audioRate = 44100;  // of the file: the element resamples as trevo render does
};

void PrintTo(const RenderCase& c, std::ostream* out)
{
  *out << c.name;
}

class TrevovisAsTrevoRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(TrevovisAsTrevoRender, FrameNIsTheProgramsPngFrameN)
{
  const RenderCase& c = GetParam();
  trevo::test::ScratchFolder dir;
  const std::int64_t samples = c.audioRate;
  const Interleaved audio = toneSamples(samples);
  trevo::testing::writeWav(
      dir / "in.wav", c.audioRate, 2, samples,
      [&](std::int64_t f, int ch) { return audio[static_cast<std::size_t>(2 * f + ch)]; },
      trevo::testing::WavSamples::Float32);
  const std::string rendered = (dir / "render.records").string(), pushed = (dir / "vis.records").string();
  const auto expected =
      trevo::test::renderFrames(dir / "in.wav", dir.path(), TREVO_REAL_MODULE,
                                {.fps = c.rate, .gain = c.gain, .trails = c.trails, .records = rendered});

  VisHarness vis({.width = 64,
                  .height = 48,
                  .rate = c.rate,
                  .trails = c.trails,
                  .gain = c.gain,
                  .records = pushed,
                  .audioRate = c.audioRate});
  vis.pushAll(audio, {1000});
  vis.eos();
  const auto frames = vis.pull();
  // The records the module was handed, byte for byte: the same samples.
  EXPECT_EQ(readFile(pushed), readFile(rendered));
  ASSERT_EQ(frames.size(), c.frames);
  ASSERT_EQ(expected.size(), frames.size());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    ASSERT_EQ(expected[n].size(), frames[n].pixels.size()) << "frame " << n;
    for (std::size_t i = 0; i < frames[n].pixels.size(); ++i) {
      ASSERT_EQ(frames[n].pixels[i], expected[n][i]) << "frame " << n << ", pixel " << i;
    }
  }
}

// 5.1 at 48 kHz is mixed down and resampled as the decoder does it: the
// records are trevo render's of the same file (a plain 6-channel WAV, which
// FFmpeg takes as 5.1 with side channels: GStreamer's positions say the same).
TEST(TrevovisFrames, FiveOneAt48kIsMixedDownAsTrevoRenderMixesIt)
{
  trevo::test::ScratchFolder dir;
  constexpr int kRate = 48000, kChannels = 6;
  Interleaved audio(static_cast<std::size_t>(kRate * kChannels));
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double t = static_cast<double>(i / kChannels) / kRate;
    audio[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (110.0 * static_cast<double>(i % kChannels + 1)) * t));
  }
  trevo::testing::writeWav(
      dir / "in.wav", kRate, kChannels, kRate,
      [&](std::int64_t f, int ch) { return audio[static_cast<std::size_t>(kChannels * f + ch)]; },
      trevo::testing::WavSamples::Float32);
  const std::string rendered = (dir / "render.records").string(), pushed = (dir / "vis.records").string();
  trevo::test::renderFrames(dir / "in.wav", dir.path(), TREVO_REAL_MODULE,
                            {.fps = "25/1", .gain = "1", .records = rendered});
  // Front left, right and centre, the LFE, side left and right.
  constexpr std::uint64_t kFivePointOneSide = 0x3 | 0x4 | 0x8 | (1u << 10) | (1u << 11);
  VisHarness vis({.rate = "25/1",
                  .gain = "1",
                  .records = pushed,
                  .audioRate = kRate,
                  .channels = kChannels,
                  .channelMask = kFivePointOneSide});
  vis.pushAll(audio, {960});
  vis.eos();
  EXPECT_EQ(vis.pull().size(), 25u);
  const std::string records = readFile(pushed);
  EXPECT_EQ(records.size(), 25u * 1540);
  EXPECT_TRUE(records == readFile(rendered)) << "the records differ from trevo render's";
}

// The follower's memory is in seconds, so its case runs at a rate other
// than the 30 fps the element starts with. (auto is the follower in the
// element, which never knows a whole track, and the track gain in trevo
// render of a file: the same mode is follow in both.)
INSTANTIATE_TEST_SUITE_P(Settings, TrevovisAsTrevoRender,
                         ::testing::Values(RenderCase{"FollowTrails25", "25/1", 25, 0.75, "follow"},
                                           RenderCase{"FixedGainNtsc", "30000/1001", 30, 0, "1.5"},
                                           RenderCase{"FixedGainAt48k", "25/1", 25, 0, "1.5", 48000},
                                           RenderCase{"FollowAt22050", "30/1", 30, 0.5, "follow", 22050}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
