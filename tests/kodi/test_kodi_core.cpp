// The Kodi add-on's parts that know nothing of Kodi: the frame grid by
// playback position under Kodi's chunking and render rates, the settings
// under the shared rules, the quad's shader dialects, the test switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/fnv1a.h"
#include "host/common/frame_timing.h"
#include "host/kodi/addon_look.h"
#include "host/kodi/frame_dump.h"
#include "host/kodi/playback_frames.h"
#include "host/kodi/quad_shader.h"

namespace trevo {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kChunk = 4410;  // Kodi 20's 100 ms at 44.1 kHz

// Stereo samples whose left channel counts them (sample i reads i / 2^20),
// so a record tells which stream samples it holds.
std::vector<float> countingChunk(std::int64_t first, std::int64_t count)
{
  std::vector<float> s(static_cast<std::size_t>(count) * 2);
  for (std::int64_t i = 0; i < count; ++i) {
    s[static_cast<std::size_t>(2 * i)] = static_cast<float>(first + i) / 1048576.0f;
    s[static_cast<std::size_t>(2 * i + 1)] = 0;
  }
  return s;
}

struct Drawn {
  std::vector<std::int64_t> firstSamples;  // each drawn frame's record start, as counted
  std::int64_t renders = 0;
};

// Kodi's pattern: a chunk every 100 ms as it begins to play, Render every
// renderEvery (at most 4 frames a call, as the add-on draws), for seconds.
Drawn play(PlaybackFrames& frames, std::int64_t renderEvery, double seconds, std::int64_t chunk = kChunk,
           int rate = kWorkingRate)
{
  Drawn drawn;
  const auto end = static_cast<std::int64_t>(seconds * 1e9);
  const std::int64_t chunkNanos = chunk * 1'000'000'000 / rate;
  std::int64_t nextChunk = 0;
  std::int64_t sent = 0;
  std::int64_t nextRender = 0;
  while (nextChunk < end || nextRender < end) {
    if (nextChunk <= nextRender && nextChunk < end) {
      const std::vector<float> s = countingChunk(sent, chunk);
      frames.add(nextChunk, s.data(), chunk);
      sent += chunk;
      nextChunk += chunkNanos;
    } else {
      ++drawn.renders;
      for (int n = 0; n < kMaxCatchUpFrames && frames.frameDue(nextRender); ++n) {
        drawn.firstSamples.push_back(std::lround(frames.left()[0] * 1048576.0f));
        frames.frameDone();
      }
      nextRender += renderEvery;
    }
  }
  return drawn;
}

TEST(KodiPlaybackFrames, FramesFollowTheSoundWhateverTheRenderRate)
{
  // From 1000 renders a second down to 20 (fewer than the frames: the
  // add-on draws the due ones together).
  for (const std::int64_t every :
       {kMs, std::int64_t{2'500'000}, std::int64_t{16'666'667}, std::int64_t{33'333'333}, 50 * kMs}) {
    SCOPED_TRACE(every);
    PlaybackFrames frames({30, 1}, kWorkingRate, 2);
    const Drawn drawn = play(frames, every, 10.0);
    // 10 s of sound: frames 0 to 299 start in it; the last ones wait for
    // their record's end or their time.
    ASSERT_GE(drawn.firstSamples.size(), 296U);
    ASSERT_LE(drawn.firstSamples.size(), 300U);
    for (std::size_t n = 0; n < drawn.firstSamples.size(); ++n)
      ASSERT_EQ(drawn.firstSamples[n], frameStartSample(static_cast<std::int64_t>(n), {30, 1})) << n;
    EXPECT_EQ(frames.dropped(), 0);
    EXPECT_EQ(frames.starts(), 1);
  }
}

TEST(KodiPlaybackFrames, OtherRatesAndSampleRatesKeepTheirPace)
{
  const struct {
    FrameRate fps;
    int rate;
    std::int64_t chunk;
  } cases[] = {{{25, 1}, kWorkingRate, kChunk}, {{60, 1}, kWorkingRate, kChunk}, {{30000, 1001}, 48000, 4800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    PlaybackFrames frames(c.fps, c.rate, 2);
    const Drawn drawn = play(frames, 3 * kMs, 8.0, c.chunk, c.rate);
    const double expected = 8.0 * static_cast<double>(c.fps.num) / static_cast<double>(c.fps.den);
    EXPECT_NEAR(static_cast<double>(drawn.firstSamples.size()), expected, 5.0);
  }
}

TEST(KodiPlaybackFrames, AFrameIsDueWhenItsStartIsHeardAndItsRecordIsIn)
{
  PlaybackFrames frames({30, 1}, kWorkingRate, 2);
  const std::vector<float> first = countingChunk(0, kChunk);
  frames.add(1000 * kMs, first.data(), kChunk);
  EXPECT_TRUE(frames.frameDue(1000 * kMs));  // frame 0 starts with the chunk
  frames.frameDone();
  // Frame 1 starts at sample 1470, 33.33 ms in.
  EXPECT_FALSE(frames.frameDue(1000 * kMs + 33 * kMs));
  EXPECT_TRUE(frames.frameDue(1000 * kMs + 34 * kMs));
  frames.frameDone();
  frames.frameDone();
  // Frame 3 starts at 4410, the next chunk's first sample: not here yet,
  // however late it is.
  EXPECT_FALSE(frames.frameDue(1200 * kMs));
  EXPECT_EQ(frames.position(1200 * kMs), kChunk);
}

TEST(KodiPlaybackFrames, AGapStartsTheGridAgainAndJitterDoesNot)
{
  const struct {
    std::int64_t secondAt;  // the second chunk's time; it is due at 100 ms
    int starts;
  } cases[] = {{100 * kMs, 1}, {250 * kMs, 1}, {20 * kMs, 1}, {301 * kMs + 100 * kMs, 2}, {-150 * kMs, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondAt);
    PlaybackFrames frames({30, 1}, kWorkingRate, 2);
    const std::vector<float> a = countingChunk(0, kChunk);
    frames.add(0, a.data(), kChunk);
    const std::vector<float> b = countingChunk(kChunk, kChunk);
    frames.add(c.secondAt, b.data(), kChunk);
    EXPECT_EQ(frames.starts(), c.starts);
    if (c.starts == 2) {
      ASSERT_TRUE(frames.frameDue(c.secondAt));
      EXPECT_EQ(frames.nextFrame(), 0);
      EXPECT_EQ(std::lround(frames.left()[0] * 1048576.0f), kChunk);  // frame 0 is the new chunk's
    }
  }
}

TEST(KodiPlaybackFrames, AnEarlyChunkPlaysOnFromTheOneBefore)
{
  PlaybackFrames frames({30, 1}, kWorkingRate, 2);
  const std::vector<float> a = countingChunk(0, kChunk);
  frames.add(0, a.data(), kChunk);
  const std::vector<float> b = countingChunk(kChunk, kChunk);
  frames.add(60 * kMs, b.data(), kChunk);
  // Still the first chunk's time: the early one does not move the clock.
  EXPECT_EQ(frames.position(60 * kMs), 60 * kWorkingRate / 1000);
  EXPECT_EQ(frames.position(100 * kMs), kChunk);
}

TEST(KodiPlaybackFrames, WithoutRendersOnlyTheLastFewFramesAreKept)
{
  PlaybackFrames frames({30, 1}, kWorkingRate, 2);
  // 3 s of chunks with no Render (the visualisation hidden), then one.
  for (int k = 0; k < 30; ++k) {
    const std::vector<float> s = countingChunk(k * kChunk, kChunk);
    frames.add(k * 100 * kMs, s.data(), kChunk);
  }
  int drawn = 0;
  while (frames.frameDue(3000 * kMs)) {
    frames.frameDone();
    ++drawn;
  }
  // Frames 0 to 89 start in the 3 s (90's record is not all in): all but
  // the last kMaxCatchUpFrames are let go, and of those 87 to 89 are drawn.
  EXPECT_EQ(frames.dropped(), 87);
  EXPECT_EQ(drawn, 3);
}

TEST(KodiPlaybackFrames, ARestartMakesTheNextChunkFrameZeros)
{
  PlaybackFrames frames({30, 1}, kWorkingRate, 1);
  std::vector<float> mono(kChunk, 0.5f);
  frames.add(0, mono.data(), kChunk);
  ASSERT_TRUE(frames.frameDue(0));
  frames.frameDone();
  frames.restart();
  EXPECT_FALSE(frames.frameDue(10 * kMs));
  frames.add(40 * kMs, mono.data(), kChunk);
  ASSERT_TRUE(frames.frameDue(40 * kMs));
  EXPECT_EQ(frames.nextFrame(), 0);
  EXPECT_EQ(frames.starts(), 2);
  EXPECT_EQ(frames.right()[0], 0.5f);  // mono feeds both sides
}

TEST(KodiAddonLook, SettingsFollowTheSharedRules)
{
  const struct {
    AddonSettings settings;
    FrameRate rate;
    float trails;  // 0: none
    GainMode::Kind gain;
    std::string problem;  // empty: none
  } cases[] = {
      {{}, {30, 1}, 0, GainMode::Kind::Auto, ""},
      {{"29.97", 0.9, "follow", ""}, {2997, 100}, 0.9f, GainMode::Kind::Follow, ""},
      {{"pal", 0, "2", ""}, {25, 1}, 0, GainMode::Kind::Fixed, ""},
      {{"0", 0, "auto", ""}, {30, 1}, 0, GainMode::Kind::Auto, R"(setting fps "0": must be a positive)"},
      {{"30", 1.5, "auto", ""}, {30, 1}, 0, GainMode::Kind::Auto, "setting trails 1.5: the fade factor"},
      {{"30", 0, "loud", ""}, {30, 1}, 0, GainMode::Kind::Auto, R"(setting gain "loud": expected auto)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.fps + " " + c.settings.gain);
    std::vector<std::string> problems;
    const AddonLook look = readLook(c.settings, problems);
    EXPECT_EQ(look.rate.num, c.rate.num);
    EXPECT_EQ(look.rate.den, c.rate.den);
    EXPECT_EQ(look.trails.value_or(0), c.trails);
    EXPECT_EQ(look.gain.kind, c.gain);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty());
    } else {
      ASSERT_EQ(problems.size(), 1U);
      EXPECT_EQ(problems[0].rfind(c.problem, 0), 0U) << problems[0];
    }
  }
}

TEST(KodiQuadShader, EachContextGetsItsDialect)
{
  const struct {
    const char* version;
    const char* header;
    const char* colour;
  } cases[] = {
      {"OpenGL ES 3.2 Mesa 22.3.6", "#version 100\nprecision mediump float;\n", "gl_FragColor"},
      {"OpenGL ES 2.0 Mesa 22.3.6", "#version 100\n", "gl_FragColor"},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", "#version 150\n", "out vec4 colour;"},
      {"3.2.0 NVIDIA", "#version 150\n", "out vec4 colour;"},
      {"3.0 Mesa", "#version 130\n", "out vec4 colour;"},
      {"2.1 Mesa 9.0", "#version 120\n", "gl_FragColor"},
      {"", "#version 120\n", "gl_FragColor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const QuadShaderSources s = quadShaderSources(c.version);
    EXPECT_EQ(s.vertex.rfind(c.header, 0), 0U) << s.vertex;
    EXPECT_EQ(s.fragment.rfind(c.header, 0), 0U) << s.fragment;
    EXPECT_NE(s.fragment.find(c.colour), std::string::npos) << s.fragment;
    // The words' bytes are B, G, R: read back as red, green, blue.
    EXPECT_NE(s.fragment.find(".bgr"), std::string::npos);
    EXPECT_NE(s.vertex.find(kQuadPosition), std::string::npos);
    EXPECT_NE(s.vertex.find(kQuadCoord), std::string::npos);
  }
}

TEST(KodiFrameDump, EachInstanceWritesItsOwnFolder)
{
  const std::filesystem::path dir = std::filesystem::path(TEST_SCRATCH_DIR) / "dump";
  std::filesystem::remove_all(dir);
  ::setenv("TREVO_KODI_DUMP", dir.c_str(), 1);
  {
    FrameDump first = FrameDump::fromEnvironment();
    FrameDump second = FrameDump::fromEnvironment();
    ASSERT_TRUE(first.active()) << first.error();
    ASSERT_TRUE(second.active());
    EXPECT_EQ(first.folder(), dir / "0");
    EXPECT_EQ(second.folder(), dir / "1");
    AudioFrame record{};
    record.samples[0][0] = 5;
    first.record(record);
    first.record(record);
    const std::vector<std::uint32_t> words = {0x00ff0000, 0x0000ff00, 0x000000ff, 0};
    first.uploaded(words, 2, 2);
    first.event("grid 2");
  }
  ::unsetenv("TREVO_KODI_DUMP");
  EXPECT_FALSE(FrameDump::fromEnvironment().active());
  EXPECT_EQ(std::filesystem::file_size(dir / "0" / "records"), 2 * sizeof(AudioFrame));
  Fnv1a64 hash;
  hash.addWords(std::vector<std::uint32_t>{0x00ff0000, 0x0000ff00, 0x000000ff, 0});
  std::ostringstream line;
  line << "2 2 2 " << std::hex;
  line.width(16);
  line.fill('0');
  line << hash.value() << "\n";
  std::ifstream frames(dir / "0" / "frames.txt");
  std::stringstream text;
  text << frames.rdbuf();
  EXPECT_EQ(text.str(), line.str());
  EXPECT_EQ(std::filesystem::file_size(dir / "1" / "records"), 0U);
}

}  // namespace
}  // namespace trevo
