// The live loop driven without a window or a sound card: a clock that moves
// only when the loop sleeps or a frame takes time, events due at set
// times, a track that plays at the sound card's pace, and a sink that notes
// what is drawn and shown, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/play/live_loop.h"
#include "host/schedule/due_frame.h"
#include "host/schedule/frame_scheduler.h"

namespace trevo {
namespace {

using namespace std::chrono_literals;
using Duration = LiveClock::duration;

const FrameRate k30{30, 1};

std::int64_t samplesIn(Duration d)
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() * kWorkingRate / 1'000'000'000;
}

// Time since the loop started; the clock starts far from its epoch, as a
// steady clock does.
class FakeInput final : public LiveInput {
 public:
  static constexpr Duration kGiveUp = 10min;

  LiveClock::time_point now() override { return start + elapsed; }

  std::optional<LiveEvent> poll() override
  {
    if (elapsed >= kGiveUp) {
      ranOut = true;
      return LiveEvent{LiveEvent::Kind::Quit};
    }
    if (events.empty() || events.front().first > elapsed) return std::nullopt;
    const LiveEvent event = events.front().second;
    events.pop_front();
    return event;
  }

  // Sleeps until the time is up or the next event is due.
  void wait(int ms) override
  {
    Duration until = elapsed + std::chrono::milliseconds(ms);
    if (!events.empty()) until = std::min(until, std::max(elapsed, events.front().first));
    elapsed = until;
  }

  void at(Duration when, LiveEvent event) { events.emplace_back(when, event); }
  void key(Duration when, KeyAction action, bool repeat = false)
  {
    at(when, LiveEvent{LiveEvent::Kind::Key, action, repeat});
  }

  const LiveClock::time_point start = LiveClock::time_point{} + 1000h;
  Duration elapsed{};
  std::deque<std::pair<Duration, LiveEvent>> events;  // in time order
  bool ranOut = false;
};

// A track of `length` samples on a sound card that takes them as the
// clock runs, and stops at the end; copy() marks each frame's samples with
// the stream position they start at.
class FakeTrack final : public LiveTrack {
 public:
  FakeTrack(FakeInput& input, std::int64_t length) : input_(input), length_(length) {}

  void start() { started_ = input_.now(); }

  std::int64_t position(LiveClock::time_point now) override
  {
    const LiveClock::time_point at = paused_ ? pausedAt_ : now;
    return std::min(length_, samplesIn(at - started_ - pausedFor_));
  }
  std::optional<std::int64_t> end() override { return length_; }
  std::int64_t decoded() override { return length_; }
  void copy(std::int64_t from, std::span<float> left, std::span<float> right) override
  {
    std::fill(left.begin(), left.end(), static_cast<float>(from));
    std::fill(right.begin(), right.end(), static_cast<float>(-from));
  }

  void setPaused(bool paused, LiveClock::time_point now) override
  {
    if (paused) {
      pausedAt_ = now;
    } else {
      pausedFor_ += now - pausedAt_;
    }
    paused_ = paused;
    pauses.push_back({paused, now - input_.start});
  }
  void setVolume(int percent) override { volume = percent; }
  void setMuted(bool on) override { muted = on; }
  std::int64_t seek(double seconds, LiveClock::time_point) override
  {
    seeks.push_back(seconds);
    inputOffset_ += secondsToSamples(seconds);
    return inputOffset_;
  }
  std::int64_t inputSample(std::int64_t position) override { return position + inputOffset_; }
  std::optional<std::int64_t> length() override { return length_; }
  void checkDecoder(const MessageSink&) override {}

  struct Pause {
    bool paused;
    Duration at;
  };
  std::vector<Pause> pauses;
  std::vector<double> seeks;
  int volume = -1;
  bool muted = false;

 private:
  FakeInput& input_;
  std::int64_t length_;
  LiveClock::time_point started_{};
  bool paused_ = false;
  LiveClock::time_point pausedAt_{};
  Duration pausedFor_{};
  std::int64_t inputOffset_ = 0;
};

// A track, or capture when none: captured samples are marked -1.
class FakeSound final : public LiveSoundSource {
 public:
  explicit FakeSound(std::optional<FakeTrack>& track) : track_(track) {}

  void start() override
  {
    if (track_) track_->start();
  }
  LiveTrack* track() override { return track_ ? &*track_ : nullptr; }
  void newest(LiveClock::time_point, std::span<float> left, std::span<float> right) override
  {
    std::fill(left.begin(), left.end(), -1.0f);
    std::fill(right.begin(), right.end(), -1.0f);
  }
  void tick(LiveClock::time_point, const MessageSink&) override {}
  std::string name() const override { return track_ ? "song.flac" : "Monitor"; }
  std::string status() const override { return {}; }

 private:
  std::optional<FakeTrack>& track_;
};

class FakeFrames final : public LiveFrameSink {
 public:
  explicit FakeFrames(FakeInput& input) : input_(input) {}

  struct Rendered {
    std::int64_t frame;
    float from;  // the samples' mark
    Duration at;
  };
  struct Shown {
    std::optional<std::int64_t> frame;  // the last rendered, if any
    bool screenshot;
    Duration at;
  };

  bool fit() override { return false; }
  void render(std::int64_t frame, std::span<const float> left, std::span<const float>) override
  {
    rendered.push_back({frame, left.front(), input_.elapsed});
    // A slow module: the clock moves on while it draws.
    if (const auto cost = costs.find(frame); cost != costs.end()) input_.elapsed += cost->second;
  }
  void upload() override { ++uploads; }
  void show(bool screenshot) override
  {
    std::optional<std::int64_t> last;
    if (!rendered.empty()) last = rendered.back().frame;
    shown.push_back({last, screenshot, input_.elapsed});
  }
  void setTitle(const std::string& text) override { titles.push_back(text); }
  void toggleFullscreen() override { ++fullscreenToggles; }
  void setTrackGain(float) override {}
  std::int64_t framesDrawn() override { return static_cast<std::int64_t>(rendered.size()); }
  double moduleSeconds() override { return 0; }
  int loudestBand() override { return 7; }

  std::vector<std::int64_t> frames() const
  {
    std::vector<std::int64_t> f;
    for (const Rendered& r : rendered) f.push_back(r.frame);
    return f;
  }
  bool titled(const std::string& part) const
  {
    return std::any_of(titles.begin(), titles.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }

  std::map<std::int64_t, Duration> costs;
  std::vector<Rendered> rendered;
  std::vector<Shown> shown;
  std::vector<std::string> titles;
  int uploads = 0;
  int fullscreenToggles = 0;

 private:
  FakeInput& input_;
};

// One run: a track of `seconds` (none: capture).
struct LiveRun {
  explicit LiveRun(std::optional<double> seconds)
  {
    if (seconds) track.emplace(input, secondsToSamples(*seconds));
  }

  bool run(const LiveLoopSettings& settings)
  {
    LiveLoopParts parts{input, sound, frames, nullptr, [this](const FrameLogLine& l) { log.push_back(l); }, {}};
    const bool shot = runLiveLoop(settings, parts);
    EXPECT_FALSE(input.ranOut) << "the loop did not end";
    return shot;
  }

  FakeInput input;
  std::optional<FakeTrack> track;
  FakeSound sound{track};
  FakeFrames frames{input};
  std::vector<FrameLogLine> log;
};

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last)
{
  std::vector<std::int64_t> v;
  for (std::int64_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

Duration dueAt(std::int64_t frame, FrameRate rate)
{
  return std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(static_cast<double>(frameStartSample(frame, rate)) / kWorkingRate));
}

// --- the pace

TEST(LiveLoop, DrawsEachFrameOnceFromItsOwnSamplesWhenItIsDueAndQuitsAtTheEnd)
{
  struct Case {
    FrameRate rate;
    double avOffsetMs;
  };
  const Case cases[] = {{k30, 0}, {{30000, 1001}, 0}, {{25, 1}, 0}, {k30, -100}, {k30, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " fps, offset " +
                 std::to_string(c.avOffsetMs));
    LiveRun run(2.0);
    run.run({.rate = c.rate, .avOffsetMs = c.avOffsetMs, .quitAtEnd = true});
    const std::int64_t last = lastFrame(secondsToSamples(2.0), c.rate);
    EXPECT_EQ(run.frames.frames(), range(0, last));
    const auto later = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(c.avOffsetMs / 1000));
    for (const FakeFrames::Rendered& r : run.frames.rendered) {
      EXPECT_EQ(r.from, static_cast<float>(frameStartSample(r.frame, c.rate))) << "frame " << r.frame;
      // Never before its time, and no later than the loop's longest sleep;
      // the first frame at once, and a picture shown later than the sound
      // ends with it.
      const Duration due =
          r.frame == 0 ? Duration{} : std::clamp(dueAt(r.frame, c.rate) + later, Duration{}, Duration{2s});
      EXPECT_GE(r.at, due) << "frame " << r.frame;
      EXPECT_LE(r.at, due + 21ms) << "frame " << r.frame;
    }
    // Each pass shows its frame, logged with the clock where it stood.
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back().frame, last);
    EXPECT_EQ(run.log.back().loudestBand, 7);
    for (const FrameLogLine& line : run.log) EXPECT_EQ(line.behind, frameAtSample(line.position, c.rate) - line.frame);
    // Quit once the sound has played out, not before.
    EXPECT_GE(run.input.elapsed, 2s);
    EXPECT_LE(run.input.elapsed, 2s + 60ms);
    EXPECT_TRUE(run.frames.titled("the end"));
  }
}

TEST(LiveLoop, WithoutQuitAtTheEndItStandsOnTheLastFrameUntilQuit)
{
  LiveRun run(1.0);
  run.input.at(3s, LiveEvent{LiveEvent::Kind::Quit});
  run.run({.rate = k30});
  EXPECT_EQ(run.frames.frames(), range(0, 29));
  EXPECT_EQ(run.input.elapsed, 3s);
  // Standing still it shows nothing again, unless the window asks.
  EXPECT_EQ(run.frames.shown.size(), 30u);
}

TEST(LiveLoop, AfterAStallCatchesUpByAtMostTheCapAndDropsTheFramesBefore)
{
  LiveRun run(2.0);
  run.frames.costs[10] = 500ms;  // 15 frames' time
  run.run({.rate = k30, .quitAtEnd = true});
  const std::vector<std::int64_t> drawn = run.frames.frames();
  const auto stalled = std::find(drawn.begin(), drawn.end(), 10);
  ASSERT_NE(stalled, drawn.end());
  const FakeFrames::Rendered& next = run.frames.rendered[static_cast<std::size_t>(stalled - drawn.begin()) + 1];
  // The pass after the stall draws the due frame and the cap's worth
  // before it, in one go; the frames between are never drawn.
  const std::int64_t due = frameAtSample(samplesIn(next.at), k30);
  EXPECT_EQ(next.frame, due - kMaxCatchUp + 1);
  std::vector<std::int64_t> expected = range(0, 10);
  for (std::int64_t f : range(due - kMaxCatchUp + 1, 59)) expected.push_back(f);
  EXPECT_EQ(drawn, expected);
  for (std::int64_t f = due - kMaxCatchUp + 1; f <= due; ++f) {
    EXPECT_EQ(
        run.frames
            .rendered[static_cast<std::size_t>(stalled - drawn.begin()) + 1 + static_cast<std::size_t>(f - next.frame)]
            .at,
        next.at);
  }
  // The frame that stalled is logged as shown behind the clock.
  const auto logged = std::find_if(run.log.begin(), run.log.end(), [](const FrameLogLine& l) { return l.frame == 10; });
  ASSERT_NE(logged, run.log.end());
  EXPECT_EQ(logged->behind, 15);
}

// --- the keys

TEST(LiveLoop, PauseHoldsPictureAndSoundAndGoesOnWithTheNextFrame)
{
  LiveRun run(2.0);
  run.input.key(500ms, KeyAction::TogglePause);
  run.input.key(1500ms, KeyAction::TogglePause);
  run.run({.rate = k30, .quitAtEnd = true});
  ASSERT_EQ(run.track->pauses.size(), 2u);
  EXPECT_TRUE(run.track->pauses[0].paused);
  EXPECT_EQ(run.track->pauses[0].at, 500ms);
  EXPECT_FALSE(run.track->pauses[1].paused);
  EXPECT_EQ(run.track->pauses[1].at, 1500ms);
  // Nothing drawn while paused, and nothing dropped for the pause.
  for (const FakeFrames::Rendered& r : run.frames.rendered) {
    EXPECT_FALSE(r.at > 500ms && r.at < 1500ms) << "frame " << r.frame << " drawn during the pause";
  }
  EXPECT_EQ(run.frames.frames(), range(0, 59));
  EXPECT_TRUE(run.frames.titled("(paused)"));
  EXPECT_GE(run.input.elapsed, 3s);
}

TEST(LiveLoop, KeysGoToTheTrackAndTheWindowAndHeldKeysOnlyWhereTheyRepeat)
{
  LiveRun run(60.0);
  run.input.key(200ms, KeyAction::SeekForward);
  run.input.key(210ms, KeyAction::SeekForward, true);  // held: seeks again
  run.input.key(220ms, KeyAction::TogglePause, true);  // held: the press already paused
  run.input.key(300ms, KeyAction::VolumeDown);
  run.input.key(400ms, KeyAction::ToggleMute);
  run.input.key(500ms, KeyAction::ToggleFullscreen);
  run.input.key(600ms, KeyAction::Quit);
  run.run({.rate = k30, .volume = 80});
  EXPECT_EQ(run.track->seeks, (std::vector<double>{10, 10}));
  EXPECT_TRUE(run.track->pauses.empty());
  EXPECT_EQ(run.track->volume, 70);
  EXPECT_TRUE(run.track->muted);
  EXPECT_EQ(run.frames.fullscreenToggles, 1);
  EXPECT_EQ(run.input.elapsed, 600ms);
  // A seek moves the track, not the animation: the frames run on.
  EXPECT_EQ(run.frames.frames(), range(0, 17));
  EXPECT_TRUE(run.frames.titled("song.flac | 0:20 / 1:00"));
}

// --- capture and --duration

TEST(LiveLoop, CaptureDrawsTheNewestSamplesOnTheWallClockForTheDurationLessThePause)
{
  LiveRun run(std::nullopt);
  run.input.key(300ms, KeyAction::TogglePause);
  run.input.key(800ms, KeyAction::TogglePause);
  run.run({.rate = k30, .duration = 1.0});
  // One second of playing, the half second paused on top.
  EXPECT_GE(run.input.elapsed, 1500ms);
  EXPECT_LE(run.input.elapsed, 1500ms + 21ms);
  const std::vector<std::int64_t> drawn = run.frames.frames();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn, range(0, drawn.back()));
  EXPECT_GE(drawn.back(), 29);
  for (const FakeFrames::Rendered& r : run.frames.rendered) EXPECT_EQ(r.from, -1.0f);
}

// --- the screenshot

TEST(LiveLoop, TheScreenshotIsTheFrameOfItsTimeShownByItselfOnce)
{
  LiveRun run(2.0);
  // A stall just before: the pass that catches up would run past it.
  run.frames.costs[27] = 200ms;
  EXPECT_TRUE(run.run({.rate = k30, .quitAtEnd = true, .screenshotAt = 1.0}));
  std::vector<FakeFrames::Shown> shots;
  for (const FakeFrames::Shown& s : run.frames.shown) {
    if (s.screenshot) shots.push_back(s);
  }
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].frame, 30);
  // Drawn once, as every other frame.
  const std::vector<std::int64_t> drawn = run.frames.frames();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 30), 1);
  EXPECT_EQ(drawn.back(), 59);
}

TEST(LiveLoop, APlayThatStopsBeforeTheScreenshotSaysSo)
{
  LiveRun run(2.0);
  run.input.key(500ms, KeyAction::Quit);
  EXPECT_FALSE(run.run({.rate = k30, .screenshotAt = 1.0}));
  for (const FakeFrames::Shown& s : run.frames.shown) EXPECT_FALSE(s.screenshot);
}

TEST(LiveLoop, TheWindowAskingDrawsTheLastFrameAgainWithoutANewOne)
{
  LiveRun run(0.5);
  run.input.at(1s, LiveEvent{LiveEvent::Kind::Redraw});
  run.input.at(2s, LiveEvent{LiveEvent::Kind::Quit});
  run.run({.rate = k30});
  ASSERT_EQ(run.frames.shown.size(), 16u);
  EXPECT_EQ(run.frames.shown.back().frame, 14);
  EXPECT_EQ(run.frames.shown.back().at, 1s);
  EXPECT_EQ(run.frames.uploads, 15);
}

}  // namespace
}  // namespace trevo
