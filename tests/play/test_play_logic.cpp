// The live player's parts that need no window or sound card: the device
// clock, the sample ring, the key table, the choice of capture device and
// the option rules.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/audio/sample_ring.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/play/audio_clock.h"
#include "host/play/capture.h"
#include "host/play/keys.h"
#include "host/play/play_stats.h"
#include "host/play/player.h"

namespace trevo {
namespace {

using Clock = AudioClock::Clock;
using std::chrono::milliseconds;

// --- the device clock

TEST(AudioClock, StandsAtZeroUntilTheDeviceHasTakenMoreThanItHolds)
{
  AudioClock clock(2048, 44100);
  const auto t0 = Clock::now();
  EXPECT_EQ(clock.position(t0), 0);
  // A device that starts late: opened long ago, first callback only now.
  clock.noteCallback(1024, t0 + milliseconds(900));
  EXPECT_EQ(clock.position(t0 + milliseconds(900)), 0);
  clock.noteCallback(3072, t0 + milliseconds(923));
  EXPECT_EQ(clock.position(t0 + milliseconds(923)), 1024);
}

TEST(AudioClock, RunsOnBetweenCallbacksButNeverPastWhatWasHandedOver)
{
  AudioClock clock(1000, 1000);  // 1 sample per ms, for round numbers
  const auto t0 = Clock::now();
  clock.noteCallback(5000, t0);
  EXPECT_EQ(clock.position(t0), 4000);
  EXPECT_EQ(clock.position(t0 + milliseconds(250)), 4250);
  // The device stalls: the picture must not run ahead of the sound.
  EXPECT_EQ(clock.position(t0 + milliseconds(5000)), 5000);
}

TEST(AudioClock, NeverGoesBackWhenACallbackComesEarly)
{
  AudioClock clock(1000, 1000);
  const auto t0 = Clock::now();
  clock.noteCallback(5000, t0);
  EXPECT_EQ(clock.position(t0 + milliseconds(900)), 4900);
  // The next chunk was asked for early: handed - latency is behind the
  // extrapolation; the answer holds still instead of jumping back.
  clock.noteCallback(5500, t0 + milliseconds(901));
  EXPECT_EQ(clock.position(t0 + milliseconds(901)), 4900);
  EXPECT_EQ(clock.position(t0 + milliseconds(1001)), 4900);
  EXPECT_EQ(clock.position(t0 + milliseconds(1401)), 5000);
}

TEST(AudioClock, PauseHoldsThePositionAndTheTimePausedDoesNotCount)
{
  AudioClock clock(1000, 1000);
  const auto t0 = Clock::now();
  clock.noteCallback(5000, t0);
  clock.pause(t0 + milliseconds(300));
  EXPECT_TRUE(clock.paused());
  EXPECT_EQ(clock.position(t0 + milliseconds(300)), 4300);
  EXPECT_EQ(clock.position(t0 + milliseconds(3000)), 4300);
  clock.resume();
  // Ten seconds later: no callback since the pause, so the clock may not
  // count the gap.
  EXPECT_EQ(clock.position(t0 + milliseconds(13000)), 4300);
  clock.noteCallback(6000, t0 + milliseconds(13010));
  EXPECT_EQ(clock.position(t0 + milliseconds(13010)), 5000);
  EXPECT_EQ(clock.position(t0 + milliseconds(13110)), 5100);
}

TEST(AudioClock, ADeviceOpenedAgainGoesOnFromWhereTheLastStopped)
{
  AudioClock clock(1000, 1000, 7000);
  const auto t0 = Clock::now();
  // Not back to 7000 - latency while the new device fills its buffers.
  EXPECT_EQ(clock.position(t0), 7000);
  clock.noteCallback(7500, t0);
  EXPECT_EQ(clock.position(t0 + milliseconds(100)), 7000);
  clock.noteCallback(8500, t0 + milliseconds(200));
  EXPECT_EQ(clock.position(t0 + milliseconds(300)), 7600);
}

// --- the sample ring

TEST(SampleRing, KeepsTheNewestSamplesByStreamPosition)
{
  SampleRing ring(8);
  const std::vector<float> a{1, 2, 3, 4, 5}, b{-1, -2, -3, -4, -5};
  ring.append(a, b);
  ring.append(a, b);  // 10 samples into 8: the first two go
  EXPECT_EQ(ring.begin(), 2);
  EXPECT_EQ(ring.end(), 10);
  std::vector<float> l(4), r(4);
  // From 0: two samples no longer held read as silence.
  EXPECT_EQ(ring.copy(0, l, r), 2u);
  EXPECT_EQ(l, (std::vector<float>{0, 0, 3, 4}));
  EXPECT_EQ(r, (std::vector<float>{0, 0, -3, -4}));
  // Across the wrap and past the end.
  EXPECT_EQ(ring.copy(7, l, r), 3u);
  EXPECT_EQ(l, (std::vector<float>{3, 4, 5, 0}));
}

TEST(SampleRing, InterleavedFramesSplitIntoChannelsAndTruncateDropsReadAhead)
{
  SampleRing ring(16);
  const std::vector<float> frames{0.5f, -0.5f, 0.25f, -0.25f, 1, -1};
  ring.appendInterleaved(frames);
  std::vector<float> l(3), r(3);
  ring.copy(0, l, r);
  EXPECT_EQ(l, (std::vector<float>{0.5f, 0.25f, 1}));
  EXPECT_EQ(r, (std::vector<float>{-0.5f, -0.25f, -1}));
  ring.truncate(1);
  EXPECT_EQ(ring.end(), 1);
  ring.appendInterleaved(std::vector<float>{7, 8});
  ring.copy(0, l, r);
  EXPECT_EQ(l, (std::vector<float>{0.5f, 7, 0}));
  EXPECT_EQ(r, (std::vector<float>{-0.5f, 8, 0}));
}

// --- keys

TEST(Keys, TheKeysThatFfplayUsersExpect)
{
  struct Case {
    SDL_Keycode key;
    unsigned modifiers;
    KeyAction action;
  };
  const Case cases[] = {
      {SDLK_q, 0, KeyAction::Quit},
      {SDLK_ESCAPE, 0, KeyAction::Quit},
      {SDLK_f, 0, KeyAction::ToggleFullscreen},
      {SDLK_SPACE, 0, KeyAction::TogglePause},
      {SDLK_p, 0, KeyAction::TogglePause},
      {SDLK_m, 0, KeyAction::ToggleMute},
      {SDLK_9, 0, KeyAction::VolumeDown},
      {SDLK_0, 0, KeyAction::VolumeUp},
      {SDLK_LEFT, 0, KeyAction::SeekBack},
      {SDLK_RIGHT, 0, KeyAction::SeekForward},
      {SDLK_DOWN, 0, KeyAction::SeekBackLong},
      {SDLK_UP, 0, KeyAction::SeekForwardLong},
      {SDLK_i, 0, KeyAction::ToggleStats},
      {SDLK_PLUS, KMOD_LCTRL, KeyAction::OffsetUp},
      {SDLK_EQUALS, KMOD_RCTRL | KMOD_SHIFT, KeyAction::OffsetUp},
      {SDLK_KP_PLUS, KMOD_LCTRL, KeyAction::OffsetUp},
      {SDLK_MINUS, KMOD_LCTRL, KeyAction::OffsetDown},
      {SDLK_KP_MINUS, KMOD_RCTRL, KeyAction::OffsetDown},
      // Without Ctrl, + and - do nothing; with Ctrl or Alt, the letters do
      // nothing (Ctrl-Q is the desktop's).
      {SDLK_PLUS, 0, KeyAction::None},
      {SDLK_MINUS, 0, KeyAction::None},
      {SDLK_q, KMOD_LCTRL, KeyAction::None},
      {SDLK_f, KMOD_LALT, KeyAction::None},
      {SDLK_x, 0, KeyAction::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(actionForKey(c.key, c.modifiers), c.action) << SDL_GetKeyName(c.key) << " mod " << c.modifiers;
  }
  EXPECT_TRUE(repeatsWhenHeld(KeyAction::SeekForward));
  EXPECT_TRUE(repeatsWhenHeld(KeyAction::OffsetUp));
  EXPECT_FALSE(repeatsWhenHeld(KeyAction::TogglePause));
  EXPECT_FALSE(repeatsWhenHeld(KeyAction::ToggleFullscreen));
}

// --- statistics

TEST(PlayStats, SummarisesTheLastSecond)
{
  PlayStats stats(FrameRate{30, 1});
  // 30 frames a second, each shown 10 ms of audio after its start, each
  // taking the module 2 ms.
  for (int f = 0; f <= 45; ++f) {
    stats.moduleTotals(f + 1, 0.002 * (f + 1));
    stats.shown(f / 30.0, f, frameStartSample(f, FrameRate{30, 1}) + 441);
  }
  stats.dropped(3);
  EXPECT_EQ(stats.summary(), "30.0 fps, 3 dropped, A/V +10 ms, module 2.0 ms/frame");
}

TEST(PlayStats, TheRateCountsFromTheResumeNotOverThePause)
{
  const FrameRate rate{30, 1};
  PlayStats stats(rate);
  for (int f = 0; f < 45; ++f) stats.shown(f / 30.0, f, frameStartSample(f, rate));
  // Paused from 1.5 s to 4.5 s; then 10 frames at 30 a second.
  stats.restart(4.5);
  for (int f = 45; f < 55; ++f) stats.shown(4.5 + (f - 44) / 30.0, f, frameStartSample(f, rate));
  EXPECT_EQ(stats.summary().rfind("30.0 fps", 0), 0u) << stats.summary();
}

// --- capture device

TEST(CaptureDevice, TheMonitorOfTheDefaultOutputNotTheMicrophone)
{
  const std::vector<CaptureDeviceInfo> devices{
      {"Built-in Microphone", false}, {"Monitor of HDMI", true}, {"Monitor of Speakers", true}};
  EXPECT_EQ(pickCaptureDevice(devices, "Monitor of Speakers", std::nullopt), "Monitor of Speakers");
  EXPECT_EQ(pickCaptureDevice(devices, "Monitor of Speakers", "Built-in Microphone"), "Built-in Microphone");
  // No default output known, two monitors: no guess.
  EXPECT_THROW(pickCaptureDevice(devices, std::nullopt, std::nullopt), Error);
  EXPECT_EQ(pickCaptureDevice({{"Mic", false}, {"Monitor of X", true}}, std::nullopt, std::nullopt), "Monitor of X");
}

TEST(CaptureDevice, NoMonitorOrAnUnknownNameSaysWhatToDo)
{
  const std::vector<CaptureDeviceInfo> micOnly{{"System audio capture device", false}};
  try {
    pickCaptureDevice(micOnly, std::nullopt, std::nullopt);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("--device NAME"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--list-devices"), std::string::npos) << e.what();
  }
  try {
    pickCaptureDevice(micOnly, std::nullopt, std::string("Nope"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"Nope\""), std::string::npos) << e.what();
  }
}

// --- option rules

TEST(PlayJob, OptionRulesNameTheOption)
{
  struct Case {
    const char* option;
    void (*change)(PlayJob&);
  };
  const Case cases[] = {
      {"--capture", [](PlayJob& j) { j.capture = true, j.input = "song.flac"; }},
      {"--device", [](PlayJob& j) { j.device = "Mic"; }},
      {"--duration", [](PlayJob& j) { j.duration = 0; }},
      {"--gain", [](PlayJob& j) { j.look.gain = trevo::GainMode::fixed(-1); }},
      {"--trails", [](PlayJob& j) { j.look.trails = 1; }},
      {"--pixel-size", [](PlayJob& j) { j.look.pixelSize = 0; }},
      {"--av-offset", [](PlayJob& j) { j.avOffsetMs = 1e6; }},
      {"--volume", [](PlayJob& j) { j.volume = 101; }},
      {"--screenshot-at", [](PlayJob& j) { j.screenshotAt = 1, j.screenshot = "shot.jpg"; }},
  };
  checkPlayJob(PlayJob{});
  for (const Case& c : cases) {
    PlayJob job;
    c.change(job);
    try {
      checkPlayJob(job);
      ADD_FAILURE() << c.option << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.option, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace trevo
