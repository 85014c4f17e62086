// The trevo source in a headless OBS: the frames OBS outputs against the
// shared pump's replay of the source's records, a Media Source followed,
// the pace on the canvas,
// the followed source going and coming back, two sources side by side, a
// module that does not load, and no allocation left after shutdown.
#include <gtest/gtest.h>
#include <util/bmem.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "host/visual/look_options.h"
#include "tests/obs/obs_harness.h"

namespace trevo::test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path scratch()
{
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const auto folder = std::filesystem::path(TEST_SCRATCH_DIR) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "records");
  setenv("TREVO_OBS_RECORDS", (folder / "records").c_str(), 1);
  return folder;
}

std::size_t recordCount(const std::filesystem::path& file)
{
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  return ec ? 0 : static_cast<std::size_t>(bytes / sizeof(AudioFrame));
}

// The loudest band of a record's channel.
int loudestBand(const AudioFrame& record, int channel)
{
  const auto& bands = record.bands[channel];
  return static_cast<int>(std::max_element(bands, bands + 256) - bands);
}

int peak(const AudioFrame& record, int channel)
{
  int most = 0;
  for (const auto s : record.samples[channel]) most = std::max(most, std::abs(static_cast<int>(s)));
  return most;
}

// Shut down, then nothing allocated through libobs may be left.
void expectNoLeaks(HeadlessObs& obs)
{
  obs.shutdown();
  EXPECT_EQ(bnum_allocs(), 0) << "allocations left after obs_shutdown";
}

TEST(ObsSource, FramesEqualThePumpsReplayOfItsRecordsAndShowTheDesktopAudio)
{
  const auto folder = scratch();
  HeadlessObs obs(folder);
  // The tone is the Desktop Audio (output channel 1), which a trevo source
  // follows when it is told no other.
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  obs_set_output_source(1, tone.get());
  ObsRef trevo = obs.addTrevo("trevo", R"({"animation_rate": "canvas", "gain": "1"})");
  std::this_thread::sleep_for(300ms);
  obs.record();
  std::this_thread::sleep_for(1500ms);
  obs.stop();
  const auto shown = distinct(obs.frames());
  obs_set_output_source(1, nullptr);
  trevo = {};
  tone = {};
  expectNoLeaks(obs);

  const auto records = readRecords(folder / "records" / "trevo.records");
  ASSERT_GT(records.size(), 60u);
  // The tone, converted to 44.1 kHz: 440 Hz on the left at half scale
  // (band 5 of 86.1 Hz each), 660 Hz on the right (band 7 or 8).
  const AudioFrame& last = records.back();
  EXPECT_EQ(loudestBand(last, 0), 5);
  EXPECT_NEAR(loudestBand(last, 1), 7.66, 0.5);
  EXPECT_NEAR(peak(last, 0), 63, 1);
  EXPECT_NEAR(peak(last, 1), 63, 1);

  const auto drawn = replay(records, obs.options().width, obs.options().height);
  std::map<std::vector<std::uint32_t>, std::size_t> index;
  for (std::size_t i = 0; i < drawn.size(); ++i) index.emplace(drawn[i], i);
  std::size_t matched = 0, previous = 0;
  for (const auto& picture : shown) {
    if (isBlack(picture)) continue;
    const auto found = index.find(picture);
    ASSERT_NE(found, index.end()) << "an output frame that the pump does not draw from the records";
    if (matched > 0) {
      EXPECT_GT(found->second, previous) << "frames out of order";
    }
    previous = found->second;
    ++matched;
  }
  // 1.5 s at 60 fps; frames that a lagging canvas never shows are missing.
  EXPECT_GT(matched, 45u);
}

TEST(ObsSource, AMediaSourcePlayingAFileIsFollowedThoughItsStampsCountFromTheMediasStart)
{
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, 30, 1});
  obs.loadObsPlugin("obs-ffmpeg");
  const auto music = folder / "music.wav";
  writeToneWav(music, 4);
  // As OBS Studio's Add Source makes one for a file, playing at once.
  ObsRef media = obs.create("ffmpeg_source", "Music",
                            R"({"is_local_file": true, "local_file": ")" + music.string() +
                                R"(", "looping": false, "restart_on_activate": false})");
  obs_scene_add(obs.scene(), media.get());
  ObsRef trevo = obs.addTrevo("trevo", R"({"audio_source": "Music", "gain": "1"})");
  std::this_thread::sleep_for(2500ms);
  trevo = {};
  media = {};
  expectNoLeaks(obs);

  const auto records = readRecords(folder / "records" / "trevo.records");
  ASSERT_GT(records.size(), 60u);
  // The file's music from a second in: its tones at their levels.
  std::size_t heard = 0;
  for (std::size_t i = 30; i < records.size(); ++i) {
    if (silent(records[i])) continue;
    ++heard;
    EXPECT_EQ(loudestBand(records[i], 0), 5) << "frame " << i;
    EXPECT_NEAR(peak(records[i], 0), 63, 1) << "frame " << i;
  }
  EXPECT_EQ(heard, records.size() - 30) << "frames of silence while the music plays";
}

TEST(ObsSource, LightOverTheSceneLeavesWhatIsBelowWhereTheFrameIsBlack)
{
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, 30, 1});
  constexpr std::uint32_t kBelow = 0x285078;
  ObsRef below = obs.create(kColourSourceId, "below", R"({"colour": 2642040})");
  obs_scene_add(obs.scene(), below.get());
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  ObsRef trevo =
      obs.addTrevo("trevo", R"({"audio_source": "Tone", "gain": "1", "animation_rate": "canvas", "light_over": true})");
  std::this_thread::sleep_for(700ms);
  obs.record();
  std::this_thread::sleep_for(100ms);
  obs.stop();
  const auto frames = obs.frames();
  trevo = {};
  tone = {};
  below = {};
  expectNoLeaks(obs);

  ASSERT_FALSE(frames.empty());
  const Picture& shown = frames.back();
  const auto records = readRecords(folder / "records" / "trevo.records");
  const auto drawn = replay(records, 160, 90);
  // The module's frame laid over the colour, premultiplied: light + below x
  // (1 - its brightest channel), to within the GPU's rounding.
  const auto over = [&](const Picture& light) {
    int worst = 0;
    for (std::size_t i = 0; i < light.size(); ++i) {
      const std::uint32_t p = light[i];
      const int a = static_cast<int>(std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}));
      for (int shift : {16, 8, 0}) {
        const int s = static_cast<int>((p >> shift) & 0xFF), d = static_cast<int>((kBelow >> shift) & 0xFF);
        const int expected = std::min(255, s + (d * (255 - a) + 127) / 255);
        worst = std::max(worst, std::abs(expected - static_cast<int>((shown[i] >> shift) & 0xFF)));
      }
    }
    return worst;
  };
  int best = 256;
  for (std::size_t k = drawn.size() > 10 ? drawn.size() - 10 : 0; k < drawn.size(); ++k)
    best = std::min(best, over(drawn[k]));
  EXPECT_LE(best, 1) << "the output is not the frame laid over what is below";
  const auto uncovered = std::count(shown.begin(), shown.end(), kBelow);
  EXPECT_GT(uncovered, static_cast<long>(shown.size() / 2)) << "black is not transparent";
  EXPECT_LT(uncovered, static_cast<long>(shown.size())) << "no light";
}

struct PaceCase {
  const char* name;
  std::uint32_t canvas;
  const char* animation;
  double modulePerCanvasFrame;
};

class ObsPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ObsPace, ModuleFramesPerCanvasFrameFollowTheAnimationRate)
{
  const auto& c = GetParam();
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, c.canvas, 1});
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  ObsRef trevo =
      obs.addTrevo("trevo", std::string(R"({"audio_source": "Tone", "animation_rate": ")") + c.animation + R"("})");
  const auto file = folder / "records" / "trevo.records";
  std::this_thread::sleep_for(300ms);
  obs.record();
  const auto records0 = recordCount(file);
  const auto frames0 = obs.framesSeen();
  std::this_thread::sleep_for(2s);
  const auto records1 = recordCount(file);
  const auto frames1 = obs.framesSeen();
  obs.stop();
  const auto frames = obs.frames();
  trevo = {};
  tone = {};
  expectNoLeaks(obs);

  ASSERT_GT(frames1 - frames0, 40);
  const double ratio = static_cast<double>(records1 - records0) / static_cast<double>(frames1 - frames0);
  EXPECT_NEAR(ratio, c.modulePerCanvasFrame, 0.1 * c.modulePerCanvasFrame);
  // What is shown changes once per module frame at most (a canvas that lags
  // repeats frames, which only lengthens the runs).
  const double perShown = static_cast<double>(frames.size()) / static_cast<double>(distinct(frames).size());
  EXPECT_GE(perShown, 0.9 * std::max(1.0, 1 / c.modulePerCanvasFrame));
}

INSTANTIATE_TEST_SUITE_P(Rates, ObsPace,
                         ::testing::Values(PaceCase{"Canvas60Animation30", 60, "30", 0.5},
                                           PaceCase{"Canvas60EveryCanvasFrame", 60, "canvas", 1.0},
                                           PaceCase{"Canvas30Animation60", 30, "60", 2.0}),
                         [](const auto& param) { return std::string(param.param.name); });

// What happens to the followed source, and how it comes back.
struct GoneCase {
  const char* name;
  void (*go)(HeadlessObs& obs, ObsRef& tone);
  void (*comeBack)(HeadlessObs& obs, ObsRef& tone);
};

class ObsFollow : public ::testing::TestWithParam<GoneCase> {};

TEST_P(ObsFollow, TheFollowedSourceGoneDrawsSilenceUntilItIsBack)
{
  const auto& c = GetParam();
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, 30, 1});
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  ObsRef trevo = obs.addTrevo("trevo", R"({"audio_source": "Tone", "gain": "1"})");
  const auto file = folder / "records" / "trevo.records";
  std::this_thread::sleep_for(700ms);
  const auto beforeGoing = recordCount(file);
  c.go(obs, tone);
  std::this_thread::sleep_for(700ms);
  const auto beforeComingBack = recordCount(file);
  c.comeBack(obs, tone);
  std::this_thread::sleep_for(700ms);
  const auto atEnd = recordCount(file);
  trevo = {};
  tone = {};
  expectNoLeaks(obs);

  const auto records = readRecords(file);
  ASSERT_GE(records.size(), atEnd);
  ASSERT_GT(beforeGoing, 5u);
  ASSERT_GT(beforeComingBack, beforeGoing + 10);
  ASSERT_GT(atEnd, beforeComingBack + 10);
  for (std::size_t i = beforeGoing - 3; i < beforeGoing; ++i) EXPECT_FALSE(silent(records[i])) << "frame " << i;
  for (std::size_t i = beforeComingBack - 5; i < beforeComingBack; ++i)
    EXPECT_TRUE(silent(records[i])) << "frame " << i;
  for (std::size_t i = atEnd - 3; i < atEnd; ++i) EXPECT_FALSE(silent(records[i])) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ObsFollow,
    ::testing::Values(
        GoneCase{"RemovedAndAddedAgain", [](HeadlessObs&, ObsRef& tone) { obs_source_remove(tone.get()), tone = {}; },
                 [](HeadlessObs& obs, ObsRef& tone) { tone = obs.create(kToneSourceId, "Tone", "{}"); }},
        GoneCase{"RenamedAndNamedBack", [](HeadlessObs&, ObsRef& tone) { obs_source_set_name(tone.get(), "Other"); },
                 [](HeadlessObs&, ObsRef& tone) { obs_source_set_name(tone.get(), "Tone"); }},
        GoneCase{"MutedAndUnmuted", [](HeadlessObs&, ObsRef& tone) { obs_source_set_muted(tone.get(), true); },
                 [](HeadlessObs&, ObsRef& tone) { obs_source_set_muted(tone.get(), false); }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ObsSource, TwoSourcesInOneSceneAnimateIndependentlyAndIdentically)
{
  const auto folder = scratch();
  HeadlessObs obs(folder, {320, 90, 30, 1});
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  // Both in a scene of their own, shown on the canvas at once, so that they
  // start on the same canvas frame.
  obs_scene_t* pair = obs_scene_create("pair");
  ObsRef left = obs.create("trevo", "left", R"({"audio_source": "Tone", "width": 160, "height": 90})");
  ObsRef right = obs.create("trevo", "right", R"({"audio_source": "Tone", "width": 160, "height": 90})");
  obs_scene_add(pair, left.get());
  const vec2 at{{{160, 0}}};
  obs_sceneitem_set_pos(obs_scene_add(pair, right.get()), &at);
  obs.record();
  obs_scene_add(obs.scene(), obs_scene_get_source(pair));
  std::this_thread::sleep_for(1500ms);
  obs.stop();
  const auto frames = obs.frames();
  obs_scene_release(pair);
  left = {};
  right = {};
  tone = {};
  expectNoLeaks(obs);

  const auto a = readRecords(folder / "records" / "left.records");
  const auto b = readRecords(folder / "records" / "right.records");
  ASSERT_GT(a.size(), 30u);
  ASSERT_NEAR(static_cast<double>(a.size()), static_cast<double>(b.size()), 1);
  const auto common = std::min(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), common * sizeof(AudioFrame))) << "the two sources saw different audio";
  std::size_t drawn = 0;
  for (const auto& picture : frames) {
    if (isBlack(picture)) continue;
    ++drawn;
    for (int y = 0; y < 90; ++y) {
      const auto row = picture.begin() + y * 320;
      ASSERT_TRUE(std::equal(row, row + 160, row + 160)) << "the halves differ in row " << y;
    }
  }
  EXPECT_GT(drawn, 30u);
}

TEST(ObsSource, ItsPropertiesOfferDesktopAudioFirstThenEverySourceWithAudio)
{
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, 30, 1});
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  ObsRef trevo = obs.addTrevo("trevo", "{}");
  // The name comes from the plugin's locale data.
  EXPECT_STREQ(obs_source_get_display_name("trevo"), "trevo");
  obs_properties_t* props = obs_source_properties(trevo.get());
  obs_property_t* list = obs_properties_get(props, "audio_source");
  ASSERT_NE(list, nullptr);
  std::vector<std::pair<std::string, std::string>> items;
  for (std::size_t i = 0; i < obs_property_list_item_count(list); ++i)
    items.emplace_back(obs_property_list_item_name(list, i), obs_property_list_item_string(list, i));
  // The tooltip: the shared text of a host whose audio is live.
  const std::string gainHelp = obs_property_long_description(obs_properties_get(props, "gain"));
  obs_properties_destroy(props);
  obs_data_t* settings = obs_source_get_settings(trevo.get());
  const std::string followed = obs_data_get_string(settings, "audio_source");
  const long long width = obs_data_get_int(settings, "width");
  obs_data_release(settings);
  trevo = {};
  tone = {};
  expectNoLeaks(obs);

  // Desktop Audio is the default; the scene and trevo itself have no audio.
  const std::vector<std::pair<std::string, std::string>> expected{{"Desktop Audio", ""}, {"Tone", "Tone"}};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(followed, "");
  EXPECT_EQ(width, 160);
  EXPECT_EQ(gainHelp, oneLine(kLiveGainOption.help));
}

TEST(ObsSource, AFollowedSourceThatIsAwayStaysChosenAndIsShownAsMissing)
{
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, 30, 1});
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  ObsRef trevo = obs.addTrevo("trevo", R"({"audio_source": "Music"})");
  obs_properties_t* props = obs_source_properties(trevo.get());
  obs_property_t* list = obs_properties_get(props, "audio_source");
  ASSERT_NE(list, nullptr);
  std::vector<std::tuple<std::string, std::string, bool>> items;
  for (std::size_t i = 0; i < obs_property_list_item_count(list); ++i)
    items.emplace_back(obs_property_list_item_name(list, i), obs_property_list_item_string(list, i),
                       obs_property_list_item_disabled(list, i));
  obs_properties_destroy(props);
  // OBS asks for the properties of the id too, with no source.
  obs_properties_t* ofTheId = obs_get_source_properties("trevo");
  const auto idItems = obs_property_list_item_count(obs_properties_get(ofTheId, "audio_source"));
  obs_properties_destroy(ofTheId);
  obs_data_t* settings = obs_source_get_settings(trevo.get());
  const std::string followed = obs_data_get_string(settings, "audio_source");
  obs_data_release(settings);
  trevo = {};
  tone = {};
  expectNoLeaks(obs);

  // The list's choice is the one kept: a dialog's OK saves "Music".
  const std::vector<std::tuple<std::string, std::string, bool>> expected{
      {"Desktop Audio", "", false}, {"Music (missing)", "Music", true}, {"Tone", "Tone", false}};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(idItems, 2u);
  EXPECT_EQ(followed, "Music");
}

// A field as OBS updates it while it is typed in: a value at a time.
struct EditCase {
  const char* name;
  const char* field;
  std::vector<std::string> typing;  // none of them complete
  std::string complete;
};

void PrintTo(const EditCase& c, std::ostream* out)
{
  *out << c.name;
}

class ObsEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(ObsEdit, AFieldBeingTypedRestartsTheAnimationOnlyOnceItsValueIsComplete)
{
  const auto& c = GetParam();
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, 30, 1});
  ObsRef tone = obs.create(kToneSourceId, "Tone", "{}");
  ObsRef trevo = obs.addTrevo("trevo", R"({"audio_source": "Tone", "gain": "1"})");
  const auto file = folder / "records" / "trevo.records";
  const auto type = [&](const std::string& value) {
    obs_data_t* edit = obs_data_create();
    obs_data_set_string(edit, c.field, value.c_str());
    obs_source_update(trevo.get(), edit);
    obs_data_release(edit);
  };
  std::this_thread::sleep_for(500ms);
  const auto before = recordCount(file);
  for (const auto& value : c.typing) {
    type(value);
    std::this_thread::sleep_for(100ms);
  }
  const auto whileTyping = recordCount(file);
  type(c.complete);
  std::this_thread::sleep_for(300ms);
  const auto afterwards = recordCount(file);
  const auto complaints = obs.logLines("[trevo]");
  trevo = {};
  tone = {};
  expectNoLeaks(obs);

  // 30 module frames a second: the records run on while the field is typed
  // in; a new animation starts its records again.
  ASSERT_GT(before, 5u);
  EXPECT_GE(whileTyping, before + 3 * c.typing.size() - 1) << "the animation restarted before the value was complete";
  EXPECT_LT(afterwards, whileTyping) << "the complete value did not take effect";
  EXPECT_GT(afterwards, 3u);
  EXPECT_TRUE(complaints.empty()) << complaints.front();
}

INSTANTIATE_TEST_SUITE_P(Fields, ObsEdit,
                         ::testing::Values(EditCase{"Gain", "gain", {"", "a", "au", "aut"}, "auto"},
                                           EditCase{"Module",
                                                    "module",
                                                    {"/", std::string(TREVO_REAL_MODULE).substr(0, 8),
                                                     std::string(TREVO_REAL_MODULE) + ".part"},
                                                    TREVO_REAL_MODULE}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ObsSource, TheInstalledPluginFindsItsDataAndTheInstalledModule)
{
  const auto folder = scratch();
  const auto prefix = folder / "prefix";
  ASSERT_EQ(runProgram({TREVO_CMAKE, "--install", TREVO_BUILD_DIR, "--prefix", prefix.string()}, {}, folder), 0)
      << readText(folder / "stderr.txt");
  ObsOptions options{160, 90, 30, 1};
  options.plugin = (prefix / TREVO_OBS_PLUGIN_DIR / "trevo-obs.so").string();
  options.data = (prefix / TREVO_OBS_DATA_DIR).string();
  ASSERT_TRUE(std::filesystem::exists(options.plugin));
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(options.data) / "locale" / "en-US.ini"));
  HeadlessObs obs(folder, options);
  // Nothing names the module: the plugin finds the one installed beside it.
  unsetenv("TREVO_MODULE");
  obs.record();
  ObsRef trevo = obs.addTrevo("trevo", "{}");
  std::this_thread::sleep_for(500ms);
  obs.stop();
  const auto frames = obs.frames();
  const auto complaints = obs.logLines("[trevo]");
  trevo = {};
  expectNoLeaks(obs);

  EXPECT_TRUE(complaints.empty()) << complaints.front();
  ASSERT_FALSE(frames.empty());
  EXPECT_FALSE(isBlack(frames.back()));
}

TEST(ObsSource, AModuleThatDoesNotLoadLogsOneLineThatNamesItAndShowsNothing)
{
  const auto folder = scratch();
  HeadlessObs obs(folder, {160, 90, 30, 1});
  const auto missing = (folder / "nowhere" / "trevo.svp").string();
  obs.record();
  ObsRef trevo = obs.addTrevo("broken", R"({"module": ")" + missing + R"("})");
  std::this_thread::sleep_for(500ms);
  obs.stop();
  const auto frames = obs.frames();
  const auto lines = obs.logLines("[trevo]");
  trevo = {};
  expectNoLeaks(obs);

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(missing), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("broken"), std::string::npos) << lines[0];
  ASSERT_FALSE(frames.empty());
  for (const auto& picture : frames) EXPECT_TRUE(isBlack(picture));
}

}  // namespace
}  // namespace trevo::test
