// The add-on in Kodi itself, headless: Kodi lists and enables it, plays a
// song into it and shows moving light; the frames it uploaded are the
// module's own for the records it fed, at the song's frame rate whatever
// Kodi's render rate; a missing module is one line in Kodi's log; stopping,
// skipping, pausing and seeking.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "host/common/frame_timing.h"
#include "tests/kodi/kodi_harness.h"

namespace trevo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path scratch(const std::string& name)
{
  const fs::path folder = fs::path(TEST_SCRATCH_DIR) / name;
  fs::create_directories(folder);
  return folder;
}

KodiOptions options(int width, int height, const std::string& module = TREVO_REAL_MODULE,
                    const std::string& settings = "")
{
  KodiOptions o;
  o.width = width;
  o.height = height;
  o.module = module;
  o.addonSettings = settings;
  return o;
}

fs::path song(const std::string& name, double seconds, double left, double right)
{
  const fs::path file = scratch("songs") / name;
  if (!fs::exists(file)) writeSong(file, seconds, left, right);
  return file;
}

// The instance that drew the most: the visualisation window's (Kodi may make
// and drop one on the way there).
const InstanceDump& busiest(const std::vector<InstanceDump>& dumps)
{
  return *std::max_element(dumps.begin(), dumps.end(), [](const InstanceDump& a, const InstanceDump& b) {
    return a.records.size() < b.records.size();
  });
}

// Stops the player and waits until the add-on's test switch has written what
// the visualisation drew.
bool stopAndWaitForDumps(HeadlessKodi& kodi, std::vector<InstanceDump>& dumps)
{
  kodi.call("Player.Stop", R"({"playerid":0})");
  return HeadlessKodi::waitUntil(
      [&] {
        dumps = readDumps(kodi.dumpFolder());
        return !dumps.empty() && busiest(dumps).renders() > 0;
      },
      20s);
}

bool silent(const AudioFrame& r)
{
  return std::all_of(&r.samples[0][0], &r.samples[0][0] + 1024, [](std::int8_t s) { return s == 0; });
}

// Pixels of the upper middle of the screen (below Kodi's top line, above
// its song panel) that carry light.
int lit(const Screen& s)
{
  int count = 0;
  for (int y = s.height / 6; y < s.height / 2; ++y)
    for (int x = 0; x < s.width; ++x) {
      const std::uint32_t p = s.pixels[static_cast<std::size_t>(y * s.width + x)];
      if (std::max({p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff}) > 48) ++count;
    }
  return count;
}

int differing(const Screen& a, const Screen& b)
{
  int count = 0;
  for (int y = a.height / 6; y < a.height / 2; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.pixels[static_cast<std::size_t>(y * a.width + x)] != b.pixels[static_cast<std::size_t>(y * b.width + x)])
        ++count;
  return count;
}

// Every grid drew one frame per 30th of a second of its sound, but for
// what had come and not yet been heard when it ended (after a pause or a
// seek Kodi hands over chunks in bursts, up to 250 ms ahead): 12 frames.
void expectTheSongsPace(const InstanceDump& d)
{
  for (const InstanceDump::Segment& s : d.segments()) {
    const std::int64_t frames = frameCount(s.samples, {30, 1});
    EXPECT_LE(s.frames, frames);
    EXPECT_GE(s.frames, frames - 12) << "of " << s.samples << " samples";
  }
}

double framesPerAudioSecond(const InstanceDump& d)
{
  return static_cast<double>(d.records.size()) * kWorkingRate / static_cast<double>(d.chunkSamples());
}

struct ScreenSize {
  int width;
  int height;
};

void PrintTo(const ScreenSize& size, std::ostream* out)
{
  *out << size.width << "x" << size.height;
}

class KodiPlays : public testing::TestWithParam<ScreenSize> {};

// Kodi renders several times faster at the small size than at the large
// one (848 and 267 times a second here, 24 at the large one in the
// sanitizer build, fewer than the frames); the module's pace is the song's
// whichever it is.
TEST_P(KodiPlays, TheSongIntoTheVisualisationWithTheModulesOwnFrames)
{
  const ScreenSize size = GetParam();
  const fs::path file = song("tones.wav", 12, 220, 330);
  std::ostringstream name;
  name << "plays_" << size.width << "x" << size.height;
  std::vector<InstanceDump> dumps;
  double seconds = 0;
  fs::path dumpFolder;
  {
    HeadlessKodi kodi(scratch(name.str()), options(size.width, size.height));
    dumpFolder = kodi.dumpFolder();
    // Listed among Kodi's visualisations, from the build's folder, disabled
    // as a new add-on in a home is until it is enabled.
    const std::string listed =
        kodi.call("Addons.GetAddons", R"({"type":"xbmc.player.musicviz","properties":["enabled","path","name"]})");
    const auto at = listed.find("\"addonid\":\"visualization.trevo\"");
    ASSERT_NE(at, std::string::npos) << listed;
    const std::string details =
        kodi.call("Addons.GetAddonDetails", R"({"addonid":"visualization.trevo","properties":["enabled","path"]})");
    EXPECT_NE(details.find("\"path\":\"" + (kodi.homeAddons() / "visualization.trevo").string()), std::string::npos)
        << details;
    EXPECT_EQ(listed.find("\"addonid\":\"visualization.trevo\"", at + 1), std::string::npos) << "listed twice";

    kodi.playIntoVisualisation({file});
    EXPECT_EQ(kodi.infoLabel("Visualisation.Name"), "trevo");
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() >= 5; }, 30s));
    const Screen first = kodi.screenshot();
    std::this_thread::sleep_for(400ms);
    const Screen second = kodi.screenshot();
    EXPECT_GT(lit(first), 100);
    EXPECT_GT(lit(second), 100);
    EXPECT_GT(differing(first, second), 100) << "the light does not move";
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() >= 8; }, 30s));
    seconds = kodi.playerSeconds();
    ASSERT_TRUE(stopAndWaitForDumps(kodi, dumps));
  }
  // Read again with Kodi gone: nothing is still being written.
  dumps = readDumps(dumpFolder);
  const InstanceDump& d = busiest(dumps);
  std::string why;
  EXPECT_TRUE(replayMatches(d, 0, why)) << why;
  EXPECT_EQ(d.uploads.back().width, size.width);
  EXPECT_EQ(d.uploads.back().height, size.height);
  EXPECT_TRUE(std::any_of(d.records.begin(), d.records.end(), [](const AudioFrame& r) { return !silent(r); }));
  // One frame per 30th of a second of the sound Kodi played, however often
  // it rendered.
  const double audioSeconds = static_cast<double>(d.chunkSamples()) / kWorkingRate;
  const double renderRate = static_cast<double>(d.renders()) / audioSeconds;
  RecordProperty("renders_per_second", std::to_string(renderRate));
  RecordProperty("frames_per_second", std::to_string(framesPerAudioSecond(d)));
  std::printf("%dx%d: %.1f s played, %.1f s of chunks, %zu frames (%.2f a second), %.0f renders a second\n", size.width,
              size.height, seconds, audioSeconds, d.records.size(), framesPerAudioSecond(d), renderRate);
  EXPECT_GT(audioSeconds, 5);
  expectTheSongsPace(d);
  EXPECT_EQ(d.gridStarts().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(KodiRenderRates, KodiPlays, testing::Values(ScreenSize{320, 180}, ScreenSize{1280, 720}),
                         [](const testing::TestParamInfo<ScreenSize>& size) {
                           return std::to_string(size.param.width) + "x" + std::to_string(size.param.height);
                         });

TEST(KodiAddon, AMissingModuleIsOneLineInKodisLogAndKodiPlaysOn)
{
  const fs::path folder = scratch("missing_module");
  const fs::path missing = folder / "nowhere" / "trevo.svp";
  std::string log;
  {
    HeadlessKodi kodi(folder, options(320, 180, missing.string()));
    kodi.playIntoVisualisation({song("tones.wav", 12, 220, 330)});
    EXPECT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() >= 3; }, 30s)) << "Kodi stopped playing";
    EXPECT_EQ(kodi.infoLabel("Visualisation.Name"), "trevo");
    log = kodi.log();
  }
  std::istringstream lines(log);
  std::string line;
  std::vector<std::string> ours;
  while (std::getline(lines, line))
    if (line.find("visualization.trevo") != std::string::npos && line.find(" error ") != std::string::npos)
      ours.push_back(line);
  ASSERT_EQ(ours.size(), 1U) << log;
  EXPECT_NE(ours[0].find(missing.string()), std::string::npos) << ours[0];
  EXPECT_NE(ours[0].find("no such module file"), std::string::npos) << ours[0];
}

// With trails (from the add-on's saved settings), through a seek, a pause,
// a skip to the next song and a stop: every instance's frames stay the
// module's own; the seek keeps the pace (Kodi's sound after a seek goes on
// at the same pace, so the grid does too), the pause starts the grid again,
// the skip and the stop start a new instance and with it a new grid.
TEST(KodiAddon, SeekingPausingSkippingAndStopping)
{
  const fs::path first = song("first.wav", 12, 220, 330);
  const fs::path next = song("next.wav", 12, 165, 247.5);
  std::vector<InstanceDump> dumps;
  fs::path dumpFolder;
  {
    HeadlessKodi kodi(scratch("stop_skip_seek"),
                      options(320, 180, TREVO_REAL_MODULE, R"(<setting id="trails">0.85</setting>)"));
    dumpFolder = kodi.dumpFolder();
    kodi.playIntoVisualisation({first, next});
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() >= 2; }, 30s));
    kodi.call("Player.Seek", R"({"playerid":0,"value":{"time":{"hours":0,"minutes":0,"seconds":7,"milliseconds":0}}})");
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() >= 8; }, 30s));
    kodi.call("Player.PlayPause", R"({"playerid":0,"play":false})");
    std::this_thread::sleep_for(600ms);
    kodi.call("Player.PlayPause", R"({"playerid":0,"play":true})");
    std::this_thread::sleep_for(1s);
    kodi.call("Player.GoTo", R"({"playerid":0,"to":"next"})");
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.infoLabel("Player.Filename") == "next.wav"; }, 20s));
    // The player's time may still be the first song's for a moment.
    std::this_thread::sleep_for(2s);
    kodi.call("Player.Stop", R"({"playerid":0})");
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() < 0; }, 20s));
    kodi.playIntoVisualisation({first});
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() >= 2; }, 30s));
    kodi.call("Player.Stop", R"({"playerid":0})");
    ASSERT_TRUE(HeadlessKodi::waitUntil(
        [&] {
          dumps = readDumps(kodi.dumpFolder());
          return std::count_if(dumps.begin(), dumps.end(), [](const InstanceDump& d) { return d.renders() > 0; }) >=
                     3 &&
                 dumps.back().has("stop");
        },
        20s));
  }
  dumps = readDumps(dumpFolder);
  // The instances that drew, in order (Kodi makes one as a song starts and
  // another for the visualisation window): the first song's, the next's,
  // and after the stop the first song's again, each from a new grid.
  std::vector<const InstanceDump*> drew;
  for (const InstanceDump& d : dumps)
    if (d.records.size() > 10) drew.push_back(&d);
  ASSERT_GE(drew.size(), 3U);
  const auto nextSong =
      std::find_if(drew.begin(), drew.end(), [](const InstanceDump* d) { return d->has("start next.wav"); });
  ASSERT_NE(nextSong, drew.end());
  EXPECT_TRUE(drew.front()->has("start first.wav"));
  EXPECT_TRUE(drew.back()->has("start first.wav"));
  EXPECT_NE(*nextSong, drew.back());
  for (const InstanceDump* d : drew) {
    SCOPED_TRACE(d->folder.string());
    std::string why;
    EXPECT_TRUE(replayMatches(*d, 0.85, why)) << why;
    ASSERT_FALSE(d->gridStarts().empty());
    EXPECT_EQ(d->gridStarts().front(), 0);
  }
  // The first song's through the seek and the pause: the pause starts the
  // grid again (the seek may too, when Kodi's sound paused for it), and the
  // song's pace holds all along.
  const InstanceDump& played = **std::max_element(
      drew.begin(), nextSong,
      [](const InstanceDump* a, const InstanceDump* b) { return a->records.size() < b->records.size(); });
  EXPECT_GE(played.gridStarts().size(), 2U);
  EXPECT_LE(played.gridStarts().size(), 3U);
  expectTheSongsPace(played);
}

// The Debian packages unpacked side by side, as dpkg installs them: Kodi
// finds the add-on among its system add-ons, and the add-on finds the
// trevo package's module by itself (no TREVO_MODULE).
TEST(KodiAddon, ThePackageInstallsBesideTrevoAndKodiShowsIt)
{
  if (std::string(TREVO_DPKG_DEB).empty()) GTEST_SKIP() << "no dpkg-deb";
  const fs::path folder = scratch("package");
  const fs::path packages = folder / "debs";
  const fs::path root = folder / "root";
  fs::remove_all(packages);
  fs::remove_all(root);
  ASSERT_EQ(
      runProgram({TREVO_CPACK, "-G", "DEB", "-B", packages.string(), "--config", TREVO_CPACK_CONFIG}, {}, folder, 120s),
      0);
  for (const char* name : {"trevo_", "kodi-visualization-trevo_"}) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator(packages))
      if (entry.path().filename().string().rfind(name, 0) == 0 && entry.path().extension() == ".deb") {
        ASSERT_EQ(runProgram({TREVO_DPKG_DEB, "-x", entry.path().string(), root.string()}, {}, folder), 0);
        found = true;
      }
    ASSERT_TRUE(found) << name;
  }
  std::vector<InstanceDump> dumps;
  fs::path dumpFolder;
  {
    KodiOptions installed = options(320, 180, "");
    installed.installedRoot = root;
    HeadlessKodi kodi(folder / "kodi", installed);
    dumpFolder = kodi.dumpFolder();
    const std::string details =
        kodi.call("Addons.GetAddonDetails", R"({"addonid":"visualization.trevo","properties":["path","name"]})");
    EXPECT_NE(details.find("/kodi/share/addons/visualization.trevo"), std::string::npos) << details;
    kodi.playIntoVisualisation({song("tones.wav", 12, 220, 330)});
    EXPECT_EQ(kodi.infoLabel("Visualisation.Name"), "trevo");
    ASSERT_TRUE(HeadlessKodi::waitUntil([&] { return kodi.playerSeconds() >= 3; }, 30s));
    ASSERT_TRUE(stopAndWaitForDumps(kodi, dumps));
  }
  dumps = readDumps(dumpFolder);
  const InstanceDump& d = busiest(dumps);
  EXPECT_GT(d.records.size(), 30U);
  std::string why;
  EXPECT_TRUE(replayMatches(d, 0, why)) << why;
}

}  // namespace
}  // namespace trevo::test
