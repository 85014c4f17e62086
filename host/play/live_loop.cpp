// The passes of the live loop: events to the controls, the clock to the
// frame schedule, the frames drawn and shown, the title and the end.
#include "host/play/live_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/common/interrupt.h"
#include "host/play/play_stats.h"
#include "host/play/player_controls.h"
#include "host/play/title_text.h"
#include "host/play/track_gain_pass.h"
#include "host/schedule/due_frame.h"
#include "host/schedule/frame_scheduler.h"

namespace trevo {
namespace {

constexpr auto kNoteTime = std::chrono::seconds(2);
constexpr auto kStatsRefresh = std::chrono::milliseconds(500);

double seconds(LiveClock::duration d)
{
  return std::chrono::duration<double>(d).count();
}

// The window's title, set when its text changes: a note stays for a
// moment, the statistics refresh twice a second.
class Title {
 public:
  explicit Title(LiveFrameSink& frames) : frames_(frames) {}

  void note(std::string text, LiveClock::time_point now)
  {
    note_ = std::move(text);
    noteUntil_ = now + kNoteTime;
  }

  void update(TitleParts parts, LiveClock::time_point now, bool showStats, const PlayStats& stats)
  {
    if (now < noteUntil_) parts.note = note_;
    if (showStats) {
      if (now >= statsDue_ || statsText_.empty()) {
        statsText_ = stats.summary();
        statsDue_ = now + kStatsRefresh;
      }
      parts.stats = statsText_;
    }
    std::string text = titleText(parts);
    if (text != shown_) {
      frames_.setTitle(text);
      shown_ = std::move(text);
    }
  }

 private:
  LiveFrameSink& frames_;
  std::string note_;
  LiveClock::time_point noteUntil_{};
  std::string statsText_;
  LiveClock::time_point statsDue_{};
  std::string shown_;
};

// One run of the loop: its state between passes, and a method per step of
// a pass.
class LiveLoop {
 public:
  LiveLoop(const LiveLoopSettings& settings, const LiveLoopParts& parts)
      : settings_(settings),
        parts_(parts),
        input_(parts.input),
        sound_(parts.sound),
        frames_(parts.frames),
        rate_(settings.rate),
        track_(parts.sound.track()),
        stats_(settings.rate),
        title_(parts.frames),
        left_(kRecordSamples),
        right_(kRecordSamples),
        controls_(settings.volume, settings.avOffsetMs, track_ != nullptr)
  {
    if (settings.screenshotAt) shotFrame_ = frameAtSample(secondsToSamples(*settings.screenshotAt), rate_);
  }

  bool run()
  {
    opened_ = input_.now();
    sound_.start();
    while (true) {
      throwIfInterrupted();
      if (track_) track_->checkDecoder(parts_.warn);
      if (!takeEvents()) break;
      sound_.tick(input_.now(), parts_.warn);
      if (frames_.fit()) redraw_ = true;

      auto now = input_.now();
      // Where the audio ends, once known.
      const std::optional<std::int64_t> end = track_ ? track_->end() : std::nullopt;
      // Once the sound has played out the picture has nothing left to wait
      // for: shown later than the sound, its last frames come at once.
      const bool playedOut = end && track_->position(now) >= *end;
      const std::int64_t position = playedOut ? std::max(picturePosition(now), *end) : picturePosition(now);
      DueFrameLimits limits{end, std::nullopt, scheduler_.shown()};
      if (track_) limits.decoded = track_->decoded();
      const std::int64_t due = dueFrame(position, rate_, limits);

      if (parts_.trackGain) {
        if (const auto gain = parts_.trackGain->take(parts_.warn)) frames_.setTrackGain(*gain);
      }
      const FramePlan plan = scheduler_.next(due, shotTaken_ ? std::nullopt : shotFrame_);
      stats_.dropped(plan.skipped);
      draw(plan, now);
      if (!plan.empty() || redraw_) now = show(plan, now);

      const bool allShown = end && scheduler_.shown() >= lastFrame(*end, rate_);
      const bool heardAll = end && track_->position(now) >= *end;
      updateTitle(now, heardAll);
      if (finished(now, allShown, heardAll)) break;
      if (plan.empty()) input_.wait(sleepMs(position, allShown));
    }
    return !shotFrame_ || shotTaken_;
  }

 private:
  // The window's events since the last pass, each at its time; false once
  // one of them quits.
  bool takeEvents()
  {
    while (const std::optional<LiveEvent> event = input_.poll()) {
      const auto now = input_.now();
      switch (event->kind) {
        case LiveEvent::Kind::Quit:
          return false;
        case LiveEvent::Kind::Key:
          if ((!event->repeat || repeatsWhenHeld(event->action)) && !act(event->action, now)) return false;
          break;
        case LiveEvent::Kind::Redraw:
          redraw_ = true;
          break;
      }
    }
    return true;
  }

  // A key's change carried over to the sound and the window; false for quit.
  bool act(KeyAction action, LiveClock::time_point now)
  {
    const ControlChange change = controls_.apply(action);
    if (change.quit) return false;
    if (change.toggleFullscreen) {
      frames_.toggleFullscreen();
      redraw_ = true;
    }
    if (change.pause) {
      if (controls_.paused()) {
        pausedSince_ = now;
      } else {
        pausedFor_ += now - pausedSince_;
        // The rate counts from here, not over the pause.
        stats_.restart(seconds(now - opened_));
      }
      if (track_) track_->setPaused(controls_.paused(), now);
    }
    if (change.sound && track_) {
      track_->setVolume(controls_.volume());
      track_->setMuted(controls_.muted());
    }
    if (change.seekBy && track_) track_->seek(*change.seekBy, now);
    if (!change.note.empty()) title_.note(change.note, now);
    return true;
  }

  // The stream sample the picture stands for: what is heard less the
  // offset; for capture, the time the window has been playing.
  std::int64_t picturePosition(LiveClock::time_point now)
  {
    if (track_) return track_->position(now) - std::llround(controls_.offsetMs() * kWorkingRate / 1000);
    const auto playing = (controls_.paused() ? pausedSince_ : now) - opened_ - pausedFor_;
    return static_cast<std::int64_t>(std::floor(seconds(playing) * kWorkingRate));
  }

  // The plan's frames, each from its samples, the last handed over.
  void draw(const FramePlan& plan, LiveClock::time_point now)
  {
    for (std::int64_t frame = plan.first; frame <= plan.last; ++frame) {
      feedFrame(sound_, frame, rate_, now, left_, right_);
      frames_.render(frame, left_, right_);
    }
    if (!plan.empty()) frames_.upload();
  }

  // The window shown (with the screenshot when its frame is the plan's
  // last), and a new frame counted and logged; returns the time after.
  LiveClock::time_point show(const FramePlan& plan, LiveClock::time_point now)
  {
    const bool shot = shotFrame_ && !shotTaken_ && plan.last == *shotFrame_;
    frames_.show(shot);
    if (shot) shotTaken_ = true;
    redraw_ = false;
    if (plan.empty()) return now;
    now = input_.now();
    const std::int64_t shownAt = picturePosition(now);
    stats_.moduleTotals(frames_.framesDrawn(), frames_.moduleSeconds());
    stats_.shown(seconds(now - opened_), plan.last, shownAt);
    if (parts_.logFrame) {
      parts_.logFrame(FrameLogLine{plan.last, shownAt, seconds(now - opened_),
                                   frameAtSample(shownAt, rate_) - plan.last, frames_.loudestBand()});
    }
    return now;
  }

  void updateTitle(LiveClock::time_point now, bool heardAll)
  {
    TitleParts parts;
    parts.name = sound_.name();
    if (track_) {
      parts.position = track_->inputSample(track_->position(now));
      parts.length = track_->length();
      parts.atEnd = heardAll;
      parts.muted = controls_.muted();
    }
    parts.paused = controls_.paused();
    parts.status = sound_.status();
    if (parts_.trackGain && parts_.trackGain->measuring()) {
      parts.status += (parts.status.empty() ? "" : ", ") + measuringText(parts_.trackGain->share());
    }
    title_.update(parts, now, controls_.showStats(), stats_);
  }

  // The end is where the sound has played out, the picture earlier or
  // later; capture's --duration counts the time it was not paused.
  bool finished(LiveClock::time_point now, bool allShown, bool heardAll) const
  {
    if (allShown && heardAll && (settings_.quitAtEnd || settings_.duration)) return true;
    return !track_ && settings_.duration && seconds(now - opened_ - pausedFor_) >= *settings_.duration &&
           !controls_.paused();
  }

  // Nothing new to draw: how long to sleep until the next frame is due
  // (any event wakes the loop sooner).
  int sleepMs(std::int64_t position, bool allShown) const
  {
    if (controls_.paused() || allShown) return 50;
    const std::int64_t next = frameStartSample(scheduler_.shown() + 1, rate_);
    return static_cast<int>(std::clamp<std::int64_t>((next - position) * 1000 / kWorkingRate, 1, 20));
  }

  const LiveLoopSettings& settings_;
  const LiveLoopParts& parts_;
  LiveInput& input_;
  LiveSoundSource& sound_;
  LiveFrameSink& frames_;
  const FrameRate rate_;
  LiveTrack* const track_;  // for as long as the loop runs; none for capture

  FrameScheduler scheduler_;
  PlayStats stats_;
  Title title_;
  std::vector<float> left_, right_;
  std::optional<std::int64_t> shotFrame_;
  bool shotTaken_ = false;
  PlayerControls controls_;
  bool redraw_ = true;
  LiveClock::time_point opened_{};
  LiveClock::duration pausedFor_{};
  LiveClock::time_point pausedSince_{};
};

}  // namespace

bool runLiveLoop(const LiveLoopSettings& settings, const LiveLoopParts& parts)
{
  return LiveLoop(settings, parts).run();
}

}  // namespace trevo
