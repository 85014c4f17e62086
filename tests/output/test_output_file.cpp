// Output names in-process: the frame pattern against FFmpeg's own reading of
// it, temporary names within the name limit, the default output name and
// what counts as the same file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "host/common/error.h"
#include "host/output/output_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using trevo::FramePattern;

namespace {

// FFmpeg's image muxer names the frames; our pattern must read names as it
// does, so FFmpeg's own function is the reference here.
bool ffmpegTakesPattern(const char* text)
{
  std::array<char, 4096> out{};
  return av_get_frame_filename(out.data(), static_cast<int>(out.size()), text, 0) == 0;
}

std::string ffmpegFrameName(const char* text, std::int64_t frame)
{
  std::array<char, 4096> out{};
  if (av_get_frame_filename2(out.data(), static_cast<int>(out.size()), text, static_cast<int>(frame), 0) < 0) return {};
  return out.data();
}

// Every name our pattern gives, and every name it recognises, must be the muxer's.
TEST(FramePattern, NamesFramesAsTheImageMuxerDoes)
{
  const char* patterns[] = {"frame%05d.png", "%d.png",   "a%%b%3d.png", "%1d%%.png",         "x%012d",
                            "100%%%02d.png", "f%0d.png", "%%%d%%",      "long-%09d-name.png"};
  std::mt19937_64 random(7);
  for (const char* text : patterns) {
    const auto pattern = FramePattern::parse(text);
    ASSERT_TRUE(pattern) << text;
    ASSERT_TRUE(ffmpegTakesPattern(text)) << text;
    for (int i = 0; i < 200; ++i) {
      const std::int64_t frame = i < 20 ? i : static_cast<std::int64_t>(random() % 2'000'000'000);
      const std::string name = ffmpegFrameName(text, frame);
      EXPECT_EQ(pattern->name(frame), name) << text << " " << frame;
      EXPECT_EQ(pattern->frameOf(name), frame) << text << " " << name;
    }
  }
}

TEST(FramePattern, RefusesWhatTheImageMuxerRefuses)
{
  for (const char* text : {"frame.png", "%05d-%05d.png", "%s.png", "frame%", "%5x.png", "%%d.png"}) {
    EXPECT_FALSE(FramePattern::parse(text)) << text;
    EXPECT_FALSE(ffmpegTakesPattern(text)) << text;
  }
}

TEST(FramePattern, RecognisesOnlyItsOwnNames)
{
  const auto pattern = FramePattern::parse("frame%05d.png");
  ASSERT_TRUE(pattern);
  for (const char* other : {"frame0001.png", "frame000001.png", "frame00001.PNG", "xframe00001.png", "frame.png",
                            "frame0000a.png", "frame-0001.png"}) {
    EXPECT_FALSE(pattern->frameOf(other)) << other;
  }
  EXPECT_EQ(pattern->frameOf("frame123456.png"), 123456);
}

// Whatever the output's length, the hidden name fits the limit, and two
// long names that differ only at the end still get different hidden names.
TEST(TemporaryNames, FitTheNameLimitAndStayDistinct)
{
  for (const std::size_t limit : {std::size_t{255}, std::size_t{143}, std::size_t{64}}) {
    std::set<std::string> seen;
    for (std::size_t length = 1; length <= limit; ++length) {
      std::string name(length, 'n');
      name.back() = 'e';
      for (const long pid : {1L, 4194304L, 2147483647L}) {
        EXPECT_LE(trevo::temporaryName(name, pid, limit).size(), limit) << length;
      }
      seen.insert(trevo::temporaryName(name, 42, limit));
      name.back() = 'f';
      seen.insert(trevo::temporaryName(name, 42, limit));
    }
    EXPECT_EQ(seen.size(), 2 * limit);
  }
  // A short name keeps itself, so a user sees whose file it is.
  EXPECT_EQ(trevo::temporaryName("out.mp4", 77, 255), ".out.mp4.trevo-77.part");
}

TEST(TemporaryNames, SequenceFramesFitTheNameLimit)
{
  for (const std::size_t length : {std::size_t{10}, std::size_t{200}, std::size_t{245}}) {
    const auto pattern = FramePattern::parse(std::string(length, 'p') + "%05d.png");
    ASSERT_TRUE(pattern);
    const FramePattern hidden = trevo::temporaryPattern(*pattern, 2147483647L, 255);
    EXPECT_LE(hidden.name(2'000'000'000).size(), 255u) << length;
    EXPECT_EQ(hidden.prefix.rfind(".trevo-2147483647-", 0), 0u) << hidden.prefix;
  }
}

class Folder : public testing::Test {
 protected:
  void SetUp() override
  {
    std::string base = (fs::path(testing::TempDir()) / "trevo-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir = base;
    previous = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override
  {
    fs::current_path(previous);
    fs::remove_all(dir);
  }
  fs::path dir;
  fs::path previous;
};

TEST_F(Folder, DefaultOutputIsNeverTheInput)
{
  std::ofstream("clip.mp4") << "a video with sound";
  std::ofstream("song.flac") << "a song";
  EXPECT_EQ(trevo::defaultOutputFor(std::nullopt), "demo.mp4");
  EXPECT_EQ(trevo::defaultOutputFor(fs::path("song.flac")), "song.mp4");
  EXPECT_EQ(trevo::defaultOutputFor(fs::path("clip.mp4")), "clip.trevo.mp4");
  EXPECT_EQ(trevo::defaultOutputFor(dir / "clip.mp4"), "clip.trevo.mp4");
  EXPECT_THROW(trevo::defaultOutputFor(fs::path("-")), trevo::Error);
}

TEST_F(Folder, SameFileByInodeOrPath)
{
  std::ofstream("a.mp4") << "x";
  fs::create_hard_link("a.mp4", "hard.mp4");
  fs::create_symlink("a.mp4", "soft.mp4");
  std::ofstream("b.mp4") << "x";
  EXPECT_TRUE(trevo::sameFile("a.mp4", "hard.mp4"));
  EXPECT_TRUE(trevo::sameFile("a.mp4", "soft.mp4"));
  EXPECT_TRUE(trevo::sameFile("a.mp4", dir / "." / "a.mp4"));
  EXPECT_TRUE(trevo::sameFile("missing.mp4", "./missing.mp4"));
  EXPECT_FALSE(trevo::sameFile("a.mp4", "b.mp4"));
  EXPECT_FALSE(trevo::sameFile("a.mp4", "missing.mp4"));
}

}  // namespace
