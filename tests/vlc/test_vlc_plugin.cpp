// The plugin in libvlc, as VLC runs it: the same pictures as trevo render,
// the frame rate asked whatever the file's rate, seeking, two players in one
// process, and a module that does not load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/trevo_harness.h"
#include "tests/vlc/vlc_player.h"

namespace {

using trevo::test::ScratchFolder;
using trevo::test::Shown;
using trevo::test::VlcPlayer;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Two tones whose loudness swells and falls, so that the gain shows.
constexpr const char* kSong =
    "aevalsrc=0.6*sin(2*PI*330*t)*(0.55+0.45*sin(2*PI*1.5*t))|0.4*sin(2*PI*220*t)*(0.5+0.5*cos(2*PI*t)):s=44100:d=";

void makeSong(const std::filesystem::path& file, double seconds, const std::vector<std::string>& codec)
{
  trevo::test::makeAudio(file, kSong + std::to_string(seconds), codec);
}

const std::vector<std::string> kFloatWav = {"-c:a", "pcm_f32le"};

std::vector<std::string> trevoOptions(const char* fps, double trails, const char* gain)
{
  return {"--trevo-module=" TREVO_REAL_MODULE,         "--trevo-width=" + std::to_string(kWidth),
          "--trevo-height=" + std::to_string(kHeight), std::string("--trevo-fps=") + fps,
          "--trevo-trails=" + std::to_string(trails),  std::string("--trevo-gain=") + gain};
}

std::vector<Shown> play(const std::filesystem::path& file, const std::vector<std::string>& options)
{
  VlcPlayer player(kWidth, kHeight, options);
  player.start(file);
  player.waitForEnd();
  return player.pictures();
}

// The samples of a float WAV's data chunk.
std::vector<float> wavSamples(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - at - 8) / 4);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

struct RenderCase {
  const char* name;
  const char* fps;
  double trails;
  const char* gain;
  std::size_t frames;  // in 2 s
};

void PrintTo(const RenderCase& c, std::ostream* out)
{
  *out << c.name;
}

class VlcAsTrevoRender : public ::testing::TestWithParam<RenderCase> {};

std::string readFile(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every picture VLC shows of a 44.1 kHz float WAV is trevo render's frame of
// the same index, in order, from the first to the last frame of the file,
// drawn from the same records (which --trevo-records writes).
TEST_P(VlcAsTrevoRender, EveryPictureIsTheProgramsFrameOfTheSameIndex)
{
  const RenderCase& c = GetParam();
  ScratchFolder dir;
  makeSong(dir / "song.wav", 2, kFloatWav);
  const auto expected =
      trevo::test::renderFrames(dir / "song.wav", dir.path(), TREVO_REAL_MODULE,
                                {.fps = c.fps, .gain = c.gain, .trails = c.trails, .records = dir / "render.records"});
  ASSERT_EQ(expected.size(), c.frames);

  auto options = trevoOptions(c.fps, c.trails, c.gain);
  options.push_back("--trevo-records=" + (dir / "vlc.records").string());
  VlcPlayer player(kWidth, kHeight, options);
  player.keepSound(44100, 2);
  player.start(dir / "song.wav");
  player.waitForEnd();
  // The sound goes on as it came (to the 16 bits VLC's memory output has).
  const auto sound = player.sound();
  const auto samples = wavSamples(dir / "song.wav");
  ASSERT_EQ(samples.size(), 2u * 2 * 44100);
  ASSERT_EQ(sound.size(), samples.size());
  for (std::size_t i = 0; i < sound.size(); ++i) {
    ASSERT_NEAR(sound[i], samples[i], 1.0 / 32768) << "sample " << i;
  }

  EXPECT_EQ(readFile(dir / "vlc.records"), readFile(dir / "render.records"));
  const auto shown = player.pictures();
  ASSERT_EQ(shown.size(), c.frames);
  for (std::size_t n = 0; n < shown.size(); ++n) {
    ASSERT_EQ(shown[n].pixels.size(), expected[n].size()) << "picture " << n;
    const auto wrong = std::mismatch(shown[n].pixels.begin(), shown[n].pixels.end(), expected[n].begin());
    ASSERT_TRUE(wrong.first == shown[n].pixels.end())
        << "picture " << n << ", pixel " << (wrong.first - shown[n].pixels.begin()) << ": " << std::hex << *wrong.first
        << " where trevo render has " << *wrong.second;
  }
}

// auto follows in the plugin, which never knows a whole track, and is the
// track gain in trevo render of a file: the same mode is follow in both.
INSTANTIATE_TEST_SUITE_P(Settings, VlcAsTrevoRender,
                         ::testing::Values(RenderCase{"TrailsFixedGain30", "30", 0.75, "1.5", 60},
                                           RenderCase{"FollowNtsc", "30000/1001", 0, "follow", 60}),
                         [](const auto& param) { return std::string(param.param.name); });

struct RateCase {
  const char* name;
  const char* file;
  std::vector<std::string> codec;
};

void PrintTo(const RateCase& c, std::ostream* out)
{
  *out << c.name;
}

class VlcAtTheFilesRate : public ::testing::TestWithParam<RateCase> {};

// VLC hands the plugin blocks of the file's own size and rate; the pictures
// come at the rate asked: 50 in 2 s at 25 fps, give or take the codecs'
// priming and padding, which VLC's decoders trim otherwise than FFmpeg's.
TEST_P(VlcAtTheFilesRate, PicturesPerSecondAreTheFpsAsked)
{
  const RateCase& c = GetParam();
  ScratchFolder dir;
  makeSong(dir / c.file, 2, c.codec);
  const auto shown = play(dir / c.file, trevoOptions("25", 0, "auto"));
  EXPECT_GE(shown.size(), 48u);
  EXPECT_LE(shown.size(), 52u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VlcAtTheFilesRate,
    ::testing::Values(RateCase{"Mp3At22050", "song.mp3", {"-ar", "22050", "-c:a", "libmp3lame", "-b:a", "96k"}},
                      RateCase{"OpusAt48k", "song.opus", {"-ar", "48000", "-c:a", "libopus", "-b:a", "96k"}}),
    [](const auto& param) { return std::string(param.param.name); });

std::size_t countLines(const std::vector<std::string>& log, const std::string& part)
{
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// A seek starts the grid again where the sound goes on: the frames after it
// are those of the rest of the file, however many the part before made.
TEST(VlcPlugin, ASeekStartsTheGridAgain)
{
  ScratchFolder dir;
  makeSong(dir / "song.wav", 4, kFloatWav);
  VlcPlayer player(kWidth, kHeight, trevoOptions("30", 0, "auto"));
  player.start(dir / "song.wav");
  ASSERT_TRUE(player.waitForPictures(10));
  player.seekTo(3000);
  player.waitForEnd();
  const auto log = player.log();
  EXPECT_EQ(countLines(log, "trevo: frames from a new start"), 2u);
  // At least the 30 frames of the last second, and fewer than the whole file's 120.
  const std::size_t shown = player.pictures().size();
  EXPECT_GE(shown, 10u + 30u);
  EXPECT_LT(shown, 90u);
  EXPECT_GE(player.playedMs(), 3900);
}

// Each filter loads a module of its own: two players in one process, both
// with trails (every frame depends on all before it), draw the same.
TEST(VlcPlugin, TwoPlayersInOneProcessDrawTheSame)
{
  ScratchFolder dir;
  makeSong(dir / "song.wav", 1, kFloatWav);
  const auto options = trevoOptions("30", 0.7, "auto");
  VlcPlayer a(kWidth, kHeight, options), b(kWidth, kHeight, options);
  a.start(dir / "song.wav");
  b.start(dir / "song.wav");
  a.waitForEnd();
  b.waitForEnd();
  const auto pa = a.pictures(), pb = b.pictures();
  ASSERT_EQ(pa.size(), 30u);
  ASSERT_EQ(pb.size(), pa.size());
  for (std::size_t n = 0; n < pa.size(); ++n) ASSERT_EQ(pa[n].pixels, pb[n].pixels) << "picture " << n;
}

// A module that does not load, or an option it cannot take: one error that
// names the file or the option and says why, in VLC's log and in a dialog
// as VLC shows a module's error to a user; the music plays on without
// pictures.
TEST(VlcPlugin, AFilterThatCannotStartIsOneErrorDialogAndTheMusicPlaysOn)
{
  ScratchFolder dir;
  makeSong(dir / "song.wav", 1, kFloatWav);
  const std::string missing = (dir / "nowhere" / "trevo.svp").string();
  struct Case {
    std::string option, error;
  };
  for (const Case& c : {Case{"--trevo-module=" + missing, missing + ": no such module file"},
                        Case{"--trevo-trails=1.5", "--trevo-trails 1.5: the fade factor must lie between 0 and 1"},
                        Case{"--trevo-gain=loud", "--trevo-gain \"loud\""}, Case{"--trevo-fps=abc", "--trevo-fps"}}) {
    auto options = trevoOptions("30", 0, "auto");
    options.push_back(c.option);
    VlcPlayer player(kWidth, kHeight, options);
    player.keepSound(44100, 2);
    player.start(dir / "song.wav");
    player.waitForEnd();
    std::vector<std::string> ours;
    for (const auto& line : player.log()) {
      if (line.rfind("error trevo: ", 0) == 0) ours.push_back(line);
    }
    ASSERT_EQ(ours.size(), 1u) << c.option;
    EXPECT_NE(ours[0].find(c.error), std::string::npos) << ours[0];
    const auto dialogs = player.errorDialogs();
    ASSERT_EQ(dialogs.size(), 1u) << c.option;
    EXPECT_EQ(dialogs[0].title, "trevo visualization failed");
    EXPECT_EQ("error trevo: " + dialogs[0].text, ours[0]);
    EXPECT_TRUE(player.pictures().empty()) << c.option;
    EXPECT_EQ(player.sound().size(), 2u * 44100) << c.option;
  }
}

// cmake --install puts the plugin into the prefix's VLC plugin folder, and
// there it finds the module installed beside it, unasked.
TEST(VlcPlugin, TheInstalledPluginFindsTheInstalledModule)
{
  // In the build tree, not a temporary folder: the sanitizers' leak report
  // at exit reads the plugin file to name its frames.
  const std::filesystem::path prefix = std::filesystem::path(TEST_SCRATCH_DIR) / "installed";
  std::filesystem::remove_all(prefix);
  for (const char* component : {"trevo", "vlc"}) {
    const std::string command = std::string("'") + TREVO_CMAKE + "' --install '" + TREVO_BUILD_DIR + "' --prefix '" +
                                prefix.string() + "' --component " + component + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::filesystem::path plugins = prefix / TREVO_VLC_PLUGIN_DIR;
  ASSERT_TRUE(std::filesystem::exists(plugins / "libtrevo_plugin.so"));
  dlopen((plugins / "libtrevo_plugin.so").c_str(), RTLD_NOW | RTLD_NODELETE);

  ScratchFolder dir;
  makeSong(dir / "song.wav", 1, kFloatWav);
  unsetenv("TREVO_MODULE");
  auto options = trevoOptions("30", 0, "auto");
  options.erase(options.begin());  // no --trevo-module
  VlcPlayer player(kWidth, kHeight, options, plugins);
  player.start(dir / "song.wav");
  player.waitForEnd();
  EXPECT_EQ(player.pictures().size(), 30u);
  EXPECT_EQ(countLines(player.log(), (prefix / "lib/trevo/trevo.svp").string()), 1u);
}

}  // namespace
