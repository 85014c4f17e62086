// The live player's rules that the window only carries out: what the keys
// change, where a seek lands and the title's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/common/frame_timing.h"
#include "host/play/player_controls.h"
#include "host/play/title_text.h"

namespace trevo {
namespace {

constexpr std::int64_t kSecond = kWorkingRate;

// --- the keys' state

TEST(PlayerControls, KeysChangeTheStateAndSayWhatToCarryOut)
{
  PlayerControls controls(95, 0, true);
  EXPECT_TRUE(controls.apply(KeyAction::Quit).quit);
  EXPECT_TRUE(controls.apply(KeyAction::ToggleFullscreen).toggleFullscreen);

  const ControlChange pause = controls.apply(KeyAction::TogglePause);
  EXPECT_TRUE(pause.pause);
  EXPECT_TRUE(controls.paused());
  controls.apply(KeyAction::TogglePause);
  EXPECT_FALSE(controls.paused());

  // Volume steps by 10 and stops at 100 and at 0, saying where it is.
  ControlChange up = controls.apply(KeyAction::VolumeUp);
  EXPECT_TRUE(up.sound);
  EXPECT_EQ(controls.volume(), 100);
  EXPECT_EQ(up.note, "volume 100 %");
  for (int i = 0; i < 12; ++i) controls.apply(KeyAction::VolumeDown);
  EXPECT_EQ(controls.volume(), 0);

  // Mute keeps the volume for later.
  controls.apply(KeyAction::VolumeUp);
  EXPECT_TRUE(controls.apply(KeyAction::ToggleMute).sound);
  EXPECT_TRUE(controls.muted());
  EXPECT_EQ(controls.volume(), 10);

  const ControlChange later = controls.apply(KeyAction::OffsetUp);
  EXPECT_EQ(controls.offsetMs(), 10);
  EXPECT_EQ(later.note, "A/V offset +10 ms");
  controls.apply(KeyAction::OffsetDown);
  EXPECT_EQ(controls.apply(KeyAction::OffsetDown).note, "A/V offset -10 ms");

  controls.apply(KeyAction::ToggleStats);
  EXPECT_TRUE(controls.showStats());
}

TEST(PlayerControls, SeeksAreTenSecondsAndAMinute)
{
  struct Case {
    KeyAction action;
    double by;
  };
  const Case cases[] = {{KeyAction::SeekBack, -10},
                        {KeyAction::SeekForward, 10},
                        {KeyAction::SeekBackLong, -60},
                        {KeyAction::SeekForwardLong, 60}};
  PlayerControls controls(100, 0, true);
  for (const Case& c : cases) {
    const ControlChange change = controls.apply(c.action);
    ASSERT_TRUE(change.seekBy);
    EXPECT_EQ(*change.seekBy, c.by);
  }
}

TEST(PlayerControls, CaptureHasNoSoundOfItsOwnToChange)
{
  PlayerControls controls(100, 0, false);
  for (const KeyAction action :
       {KeyAction::ToggleMute, KeyAction::VolumeDown, KeyAction::SeekForward, KeyAction::SeekBackLong}) {
    const ControlChange change = controls.apply(action);
    EXPECT_FALSE(change.sound);
    EXPECT_FALSE(change.seekBy);
    EXPECT_TRUE(change.note.empty());
  }
  EXPECT_EQ(controls.volume(), 100);
  EXPECT_FALSE(controls.muted());
  // Pause and the offset still apply to the picture.
  EXPECT_TRUE(controls.apply(KeyAction::TogglePause).pause);
  controls.apply(KeyAction::OffsetUp);
  EXPECT_EQ(controls.offsetMs(), 10);
}

// --- where a seek lands

TEST(SeekTarget, StaysInsideTheTrack)
{
  struct Case {
    const char* name;
    std::int64_t from;
    std::int64_t by;
    std::optional<std::int64_t> length;
    std::int64_t lands;
  };
  const std::int64_t track = 150 * kSecond;  // 2:30
  const Case cases[] = {
      {"inside", 60 * kSecond, 10 * kSecond, track, 70 * kSecond},
      {"back inside", 60 * kSecond, -10 * kSecond, track, 50 * kSecond},
      {"past the end: the end", 123 * kSecond, 60 * kSecond, track, track},
      {"exactly the end", 140 * kSecond, 10 * kSecond, track, track},
      {"back from the end", track, -10 * kSecond, track, 140 * kSecond},
      {"before the start: 0", 5 * kSecond, -10 * kSecond, track, 0},
      {"length not known yet: forward as asked", 60 * kSecond, 60 * kSecond, std::nullopt, 120 * kSecond},
      {"length not known, back: still 0", 5 * kSecond, -60 * kSecond, std::nullopt, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(seekTarget(c.from, c.by, c.length), c.lands) << c.name;
}

// --- the title

TEST(TitleText, PositionAndLengthAndWhatThePlayerDoes)
{
  const auto at = [](int minutes, int seconds) { return static_cast<std::int64_t>(minutes * 60 + seconds) * kSecond; };
  struct Case {
    const char* name;
    void (*change)(TitleParts&);  // from song.flac at 1:02 of 4:50
    const char* text;
  };
  const Case cases[] = {
      {"playing", [](TitleParts&) {}, "trevo: song.flac | 1:02 / 4:50"},
      {"length not known", [](TitleParts& p) { p.length.reset(); }, "trevo: song.flac | 1:02"},
      {"the end",
       [](TitleParts& p) {
         p.position = p.length;
         p.atEnd = true;
       },
       "trevo: song.flac | 4:50 / 4:50, the end"},
      // A stated length a little short of the audio: the position stops there.
      {"past the stated length",
       [](TitleParts& p) {
         p.position = *p.length + kSecond;
         p.atEnd = true;
       },
       "trevo: song.flac | 4:50 / 4:50, the end"},
      {"an hour and more",
       [](TitleParts& p) {
         p.position = 3665 * kSecond;
         p.length = 4500 * kSecond;
       },
       "trevo: song.flac | 1:01:05 / 1:15:00"},
      {"paused and muted",
       [](TitleParts& p) {
         p.paused = true;
         p.muted = true;
       },
       "trevo: song.flac | 1:02 / 4:50 (paused) (muted)"},
      {"capture",
       [](TitleParts& p) {
         p = TitleParts{};
         p.name = "Monitor of Speakers";
         p.paused = true;
       },
       "trevo: Monitor of Speakers (paused)"},
      {"sound gone", [](TitleParts& p) { p.status = "no sound: trying again"; },
       "trevo: song.flac | 1:02 / 4:50 | no sound: trying again"},
      {"a note before the statistics",
       [](TitleParts& p) {
         p.note = "volume 50 %";
         p.stats = "30.0 fps";
       },
       "trevo: song.flac | 1:02 / 4:50 | volume 50 %"},
      {"the statistics", [](TitleParts& p) { p.stats = "30.0 fps"; }, "trevo: song.flac | 1:02 / 4:50 | 30.0 fps"},
  };
  for (const Case& c : cases) {
    TitleParts parts;
    parts.name = "song.flac";
    parts.position = at(1, 2);
    parts.length = at(4, 50);
    c.change(parts);
    EXPECT_EQ(titleText(parts), c.text) << c.name;
  }
  EXPECT_EQ(clockText(-5), "0:00");
  EXPECT_EQ(clockText(kSecond - 1), "0:00");
}

}  // namespace
}  // namespace trevo
