// Option values and their combinations, checked in-process: what parses,
// to what, and which combinations each output kind refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "host/common/error.h"
#include "host/common/option_values.h"
#include "host/output/frame_pattern.h"
#include "host/render/render_job.h"
#include "host/visual/look_options.h"

namespace {

using trevo::Error;

TEST(FrameRateOption, ParsesExactlyAndReduces)
{
  struct Case {
    const char* text;
    std::int64_t num;
    std::int64_t den;
  };
  const Case cases[] = {
      {"30", 30, 1},
      {"30000/1001", 30000, 1001},
      {"60/2", 30, 1},
      {"29.97", 2997, 100},
      {"23.976", 2997, 125},
      {"0.5", 1, 2},
      {"1000", 1000, 1},
      {"24.", 24, 1},
      // FFmpeg's rate names.
      {"ntsc", 30000, 1001},
      {"pal", 25, 1},
      {"film", 24, 1},
      {"ntsc-film", 24000, 1001},
      {"qntsc", 30000, 1001},
      {"spal", 25, 1},
  };
  for (const Case& c : cases) {
    const trevo::FrameRate rate = trevo::parseFrameRate(c.text);
    EXPECT_EQ(rate.num, c.num) << c.text;
    EXPECT_EQ(rate.den, c.den) << c.text;
  }
}

TEST(FrameRateOption, RefusesWhatIsNotAPositiveRate)
{
  for (const char* text : {"", "abc", "30fps", "0", "0/1", "-30", "30/0", "30/-1", "1e3", "1001", "1/2/3", ".", "3.x",
                           "29.9700001", "NTSC", "ntsc ", "cinema", "hd720"}) {
    EXPECT_THROW(trevo::parseFrameRate(text), Error) << text;
  }
}

TEST(SizeOption, KnowsFFmpegsSizeNames)
{
  struct Case {
    const char* name;
    int width;
    int height;
  };
  const Case cases[] = {{"hd720", 1280, 720},    {"hd1080", 1920, 1080}, {"4k", 4096, 2160},  {"uhd2160", 3840, 2160},
                        {"uhd4320", 7680, 4320}, {"vga", 640, 480},      {"qvga", 320, 240},  {"pal", 720, 576},
                        {"ntsc", 720, 480},      {"2kscope", 2048, 858}, {"wxga", 1366, 768}, {"16cif", 1408, 1152}};
  for (const Case& c : cases) {
    const auto size = trevo::parseSize(c.name);
    EXPECT_EQ(size.width, c.width) << c.name;
    EXPECT_EQ(size.height, c.height) << c.name;
  }
  for (const char* text : {"HD720", "hd", "4K", "uhd", "hd720p", "film-ntsc"}) {
    EXPECT_THROW(trevo::parseSize(text), Error) << text;
  }
}

TEST(SizeOption, ParsesWxHWithinLimits)
{
  const auto size = trevo::parseSize("64x36");
  EXPECT_EQ(size.width, 64);
  EXPECT_EQ(size.height, 36);
  const auto largest = trevo::parseSize("8192X8192");
  EXPECT_EQ(largest.width, 8192);
  EXPECT_EQ(largest.height, 8192);
  // Odd sizes are the output kind's business, not the parser's.
  EXPECT_EQ(trevo::parseSize("1x1").width, 1);
  for (const char* text :
       {"", "x", "64", "64x", "x36", "64x36x2", "0x36", "64x0", "-64x36", "8193x100", "64 x 36", "6.4x36"}) {
    EXPECT_THROW(trevo::parseSize(text), Error) << text;
  }
}

TEST(SecondsOption, TakesFFmpegsDurationSyntax)
{
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"2.5", 2.5},
      {"0", 0},
      {"90", 90},
      {".5", 0.5},
      {"0:10", 10},
      {"1:30", 90},
      {"01:02:03", 3723},
      {"1:02:03.5", 3723.5},
      {"100:00:00", 360000},
      {"0:00.25", 0.25},
      {"1.5s", 1.5},
      {"250ms", 0.25},
      {"500us", 0.0005},
      {"-0", 0},
      {"00:59.999", 59.999},
      {"2.3833333333333333", 2.3833333333333333},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(trevo::parseSeconds("--start", c.text), c.seconds) << c.text;
}

TEST(SecondsOption, RefusesOtherTextsNamingTheOption)
{
  for (const char* text :
       {"",   "-1",   "-0:01", "soon",   "2 s",   "inf", "nan", "1e3", "1:60",  "1:5:60", "1:2:3:4", ":30",
        "1:", "1::2", "1:234", "1.5:30", "1.2.3", "2m",  "s",   "ms",  "1:30s", "0x10",   "+5",      "-"}) {
    try {
      trevo::parseSeconds("--start", text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const trevo::UsageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("--start \"", 0), 0u) << e.what();
    }
  }
}

TEST(GainOption, IsAModeOrAFactorOfAtLeastZero)
{
  using Kind = trevo::GainMode::Kind;
  EXPECT_EQ(trevo::parseGainMode("auto"), trevo::GainMode(Kind::Auto));
  EXPECT_EQ(trevo::parseGainMode("track"), trevo::GainMode(Kind::Track));
  EXPECT_EQ(trevo::parseGainMode("follow"), trevo::GainMode(Kind::Follow));
  EXPECT_EQ(trevo::parseGainMode("1"), trevo::GainMode::fixed(1));
  EXPECT_EQ(trevo::parseGainMode("0"), trevo::GainMode::fixed(0));
  EXPECT_EQ(trevo::parseGainMode("2.5"), trevo::GainMode::fixed(2.5f));
  for (const char* text : {"", "AUTO", "automatic", "-1", "inf", "nan", "2x", "1 "}) {
    try {
      trevo::parseGainMode(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("--gain", 0), 0u) << e.what();
    }
  }
}

TEST(OutputName, PicksTheContainerFromTheExtension)
{
  using trevo::OutputKind;
  EXPECT_EQ(trevo::outputKindFor("a/b/video.mp4"), OutputKind::Mp4);
  EXPECT_EQ(trevo::outputKindFor("video.MKV"), OutputKind::Matroska);
  EXPECT_EQ(trevo::outputKindFor("video.webm"), OutputKind::WebM);
  EXPECT_EQ(trevo::outputKindFor("frames.y4m"), OutputKind::Y4m);
  EXPECT_EQ(trevo::outputKindFor("frames/frame%05d.png"), OutputKind::PngSequence);
  EXPECT_EQ(trevo::outputKindFor("frame%d.png"), OutputKind::PngSequence);
  EXPECT_EQ(trevo::outputKindFor("still.png"), OutputKind::Png);
  // A folder name with a % in it is not a pattern; only the file name counts.
  EXPECT_EQ(trevo::outputKindFor("100%d/still.png"), OutputKind::Png);
  EXPECT_EQ(trevo::FramePattern::parse("frame%05d.png")->name(42), "frame00042.png");
  for (const char* name : {"video.avi", "video", "frame%05d.jpg"}) {
    EXPECT_THROW(trevo::outputKindFor(name), Error) << name;
  }
}

trevo::RenderJob job(const char* output)
{
  trevo::RenderJob j;
  j.output = output;
  j.width = 64;
  j.height = 36;
  return j;
}

TEST(JobCheck, EvenSizesOnlyWhereYuv420pNeedsThem)
{
  auto odd = job("out.mp4");
  odd.width = 63;
  EXPECT_THROW(trevo::checkJob(odd), Error);
  odd.output = "out.webm";
  EXPECT_THROW(trevo::checkJob(odd), Error);
  odd.output = "frames.y4m";
  EXPECT_THROW(trevo::checkJob(odd), Error);
  odd.output = "frame%03d.png";
  EXPECT_NO_THROW(trevo::checkJob(odd));
  // Full chroma has no 2 x 2 blocks to fill.
  odd.output = "out.mkv";
  odd.pixelFormat = trevo::PixelFormat::Yuv444p;
  EXPECT_NO_THROW(trevo::checkJob(odd));
}

TEST(JobCheck, PixelSizeDividesTheFrameBothWays)
{
  auto j = job("out.mp4");  // 64x36
  for (int n : {1, 2, 4}) {
    j.look.pixelSize = n;
    EXPECT_NO_THROW(trevo::checkJob(j)) << n;
  }
  for (int n : {0, -2, 3, 8, 65}) {
    j.look.pixelSize = n;
    EXPECT_THROW(trevo::checkJob(j), trevo::UsageError) << n;
  }
}

TEST(JobCheck, EncoderSettingsFollowTheContainer)
{
  auto j = job("out.mp4");
  j.crf = 51;
  j.preset = "veryfast";
  EXPECT_NO_THROW(trevo::checkJob(j));
  j.crf = 52;
  EXPECT_THROW(trevo::checkJob(j), Error);
  j.crf = 63;
  j.output = "out.webm";
  j.preset = "veryfast";  // an x264 name means nothing to VP9
  EXPECT_THROW(trevo::checkJob(j), Error);
  j.preset = "5";
  EXPECT_NO_THROW(trevo::checkJob(j));
  j.crf = 64;
  EXPECT_THROW(trevo::checkJob(j), Error);
}

TEST(JobCheck, TrailsFactorLiesStrictlyBetweenZeroAndOne)
{
  auto j = job("out.mp4");
  for (float f : {0.0f, 1.0f, -0.5f, 2.0f}) {
    j.look.trails = f;
    EXPECT_THROW(trevo::checkJob(j), Error) << f;
  }
  for (float f : {0.01f, 0.5f, 0.99f}) {
    j.look.trails = f;
    EXPECT_NO_THROW(trevo::checkJob(j)) << f;
  }
}

// A setting whose 0 is none (a plug-in's property) takes the command line's
// rule for the rest, and its message.
TEST(TrailsSetting, ZeroIsNoneAndTheRestIsTheCommandLinesRule)
{
  EXPECT_EQ(trevo::trailsSetting(0), std::nullopt);
  for (const double f : {0.01, 0.5, trevo::kMaxTrails}) {
    const auto trails = trevo::trailsSetting(f);
    ASSERT_TRUE(trails) << f;
    EXPECT_EQ(*trails, static_cast<float>(f));
    EXPECT_LT(*trails, 1.0f);
  }
  for (const double f : {1.0, -0.5, 2.0, std::nan("")}) {
    try {
      trevo::trailsSetting(f);
      ADD_FAILURE() << f << " was accepted";
    } catch (const trevo::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(": the fade factor must lie between 0 and 1"), std::string::npos)
          << e.what();
    }
  }
}

TEST(JobCheck, SnapshotsAreSinglePngsAndRendersAreNot)
{
  auto j = job("still.png");
  EXPECT_THROW(trevo::checkJob(j), Error);
  j.snapshotAt = 1.0;
  EXPECT_NO_THROW(trevo::checkJob(j));
  j.output = "clip.mp4";
  EXPECT_THROW(trevo::checkJob(j), Error);
}

}  // namespace
