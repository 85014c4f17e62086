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

}  // namespace

bool runLiveLoop(const LiveLoopSettings& settings, const LiveLoopParts& parts)
{
  LiveInput& input = parts.input;
  LiveSoundSource& sound = parts.sound;
  LiveFrameSink& frames = parts.frames;
  const FrameRate rate = settings.rate;
  // The track, for as long as the loop runs; none for capture.
  LiveTrack* const track = sound.track();

  FrameScheduler scheduler;
  PlayStats stats(rate);
  Title title(frames);
  std::vector<float> left(kRecordSamples), right(kRecordSamples);
  std::optional<std::int64_t> shotFrame;
  if (settings.screenshotAt) shotFrame = frameAtSample(secondsToSamples(*settings.screenshotAt), rate);
  bool shotTaken = false;

  PlayerControls controls(settings.volume, settings.avOffsetMs, track != nullptr);
  bool quit = false;
  bool redraw = true;
  LiveClock::duration pausedFor{};
  LiveClock::time_point pausedSince{};

  const auto opened = input.now();
  sound.start();

  // The stream sample the picture stands for: what is heard less the
  // offset; for capture, the time the window has been playing.
  const auto picturePosition = [&](LiveClock::time_point now) -> std::int64_t {
    if (track) return track->position(now) - std::llround(controls.offsetMs() * kWorkingRate / 1000);
    const auto playing = (controls.paused() ? pausedSince : now) - opened - pausedFor;
    return static_cast<std::int64_t>(std::floor(seconds(playing) * kWorkingRate));
  };

  const auto act = [&](KeyAction action, LiveClock::time_point now) {
    const ControlChange change = controls.apply(action);
    if (change.quit) quit = true;
    if (change.toggleFullscreen) {
      frames.toggleFullscreen();
      redraw = true;
    }
    if (change.pause) {
      if (controls.paused()) {
        pausedSince = now;
      } else {
        pausedFor += now - pausedSince;
        // The rate counts from here, not over the pause.
        stats.restart(seconds(now - opened));
      }
      if (track) track->setPaused(controls.paused(), now);
    }
    if (change.sound && track) {
      track->setVolume(controls.volume());
      track->setMuted(controls.muted());
    }
    if (change.seekBy && track) track->seek(*change.seekBy, now);
    if (!change.note.empty()) title.note(change.note, now);
  };

  while (!quit) {
    throwIfInterrupted();
    if (track) track->checkDecoder(parts.warn);

    while (const std::optional<LiveEvent> event = input.poll()) {
      const auto now = input.now();
      switch (event->kind) {
        case LiveEvent::Kind::Quit:
          quit = true;
          break;
        case LiveEvent::Kind::Key:
          if (!event->repeat || repeatsWhenHeld(event->action)) act(event->action, now);
          break;
        case LiveEvent::Kind::Redraw:
          redraw = true;
          break;
      }
      if (quit) break;
    }
    if (quit) break;
    sound.tick(input.now(), parts.warn);
    if (frames.fit()) redraw = true;

    auto now = input.now();
    // Where the audio ends, once known.
    const std::optional<std::int64_t> end = track ? track->end() : std::nullopt;
    // Once the sound has played out the picture has nothing left to wait
    // for: shown later than the sound, its last frames come at once.
    const bool playedOut = end && track->position(now) >= *end;
    const std::int64_t position = playedOut ? std::max(picturePosition(now), *end) : picturePosition(now);
    DueFrameLimits limits{end, std::nullopt, scheduler.shown()};
    if (track) limits.decoded = track->decoded();
    const std::int64_t due = dueFrame(position, rate, limits);

    if (parts.trackGain) {
      if (const auto gain = parts.trackGain->take(parts.warn)) frames.setTrackGain(*gain);
    }
    const FramePlan plan = scheduler.next(due, shotTaken ? std::nullopt : shotFrame);
    stats.dropped(plan.skipped);
    for (std::int64_t frame = plan.first; frame <= plan.last; ++frame) {
      feedFrame(sound, frame, rate, now, left, right);
      frames.render(frame, left, right);
    }
    if (!plan.empty()) frames.upload();

    if (!plan.empty() || redraw) {
      const bool shot = shotFrame && !shotTaken && plan.last == *shotFrame;
      frames.show(shot);
      if (shot) shotTaken = true;
      redraw = false;
      if (!plan.empty()) {
        now = input.now();
        const std::int64_t shownAt = picturePosition(now);
        stats.moduleTotals(frames.framesDrawn(), frames.moduleSeconds());
        stats.shown(seconds(now - opened), plan.last, shownAt);
        if (parts.logFrame) {
          parts.logFrame(FrameLogLine{plan.last, shownAt, seconds(now - opened),
                                      frameAtSample(shownAt, rate) - plan.last, frames.loudestBand()});
        }
      }
    }

    const bool allShown = end && scheduler.shown() >= lastFrame(*end, rate);
    const bool heardAll = end && track->position(now) >= *end;
    TitleParts titleParts;
    titleParts.name = sound.name();
    if (track) {
      titleParts.position = track->inputSample(track->position(now));
      titleParts.length = track->length();
      titleParts.atEnd = heardAll;
      titleParts.muted = controls.muted();
    }
    titleParts.paused = controls.paused();
    titleParts.status = sound.status();
    if (parts.trackGain && parts.trackGain->measuring()) {
      titleParts.status += (titleParts.status.empty() ? "" : ", ") + measuringText(parts.trackGain->share());
    }
    title.update(titleParts, now, controls.showStats(), stats);

    // The end is where the sound has played out, the picture earlier or later.
    if (allShown && (settings.quitAtEnd || settings.duration) && heardAll) break;
    if (!track && settings.duration && seconds(now - opened - pausedFor) >= *settings.duration && !controls.paused())
      break;

    if (plan.empty()) {
      // Nothing new to draw: sleep until the next frame is due, waking for
      // any event.
      int waitMs = 50;
      if (!controls.paused() && !allShown) {
        const std::int64_t next = frameStartSample(scheduler.shown() + 1, rate);
        waitMs = static_cast<int>(std::clamp<std::int64_t>((next - position) * 1000 / kWorkingRate, 1, 20));
      }
      input.wait(waitMs);
    }
  }
  return !shotFrame || shotTaken;
}

}  // namespace trevo
