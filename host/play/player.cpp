// The live loop: events and keys handed to the controls, the clock and the
// frame schedule, drawing, the title, the frame log and the screenshot.
#include "host/play/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/common/quoted.h"
#include "host/decode/stream_decoder.h"
#include "host/loader/module_loader.h"
#include "host/play/canvas.h"
#include "host/play/display_loss.h"
#include "host/play/frame_log.h"
#include "host/play/keys.h"
#include "host/play/library_messages.h"
#include "host/play/live_sound.h"
#include "host/play/play_stats.h"
#include "host/play/player_controls.h"
#include "host/play/screenshot.h"
#include "host/play/sdl_handles.h"
#include "host/play/title_text.h"
#include "host/play/track_gain_pass.h"
#include "host/schedule/due_frame.h"
#include "host/schedule/frame_scheduler.h"
#include "host/visual/loaded_visualiser.h"
#include "host/visual/look_options.h"

namespace trevo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNoteTime = std::chrono::seconds(2);
constexpr auto kStatsRefresh = std::chrono::milliseconds(500);

double seconds(Clock::duration d)
{
  return std::chrono::duration<double>(d).count();
}

std::string numberText(double v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

int loudestBand(const AudioFrame& record)
{
  const auto* bands = record.bands[0];
  return static_cast<int>(std::max_element(bands, bands + 256) - bands);
}

// The window's title, set when its text changes: a note stays for a
// moment, the statistics refresh twice a second.
class Title {
 public:
  explicit Title(SDL_Window* window) : window_(window) {}

  void note(std::string text, Clock::time_point now)
  {
    note_ = std::move(text);
    noteUntil_ = now + kNoteTime;
  }

  void update(TitleParts parts, Clock::time_point now, bool showStats, const PlayStats& stats)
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
      SDL_SetWindowTitle(window_, text.c_str());
      shown_ = std::move(text);
    }
  }

 private:
  SDL_Window* window_;
  std::string note_;
  Clock::time_point noteUntil_{};
  std::string statsText_;
  Clock::time_point statsDue_{};
  std::string shown_;
};

sdl::Renderer makeRenderer(SDL_Window* window)
{
  // Vsync paces the presents; the animation's pace comes from the clock.
  sdl::Renderer renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC));
  if (!renderer) renderer.reset(SDL_CreateRenderer(window, -1, 0));
  if (!renderer) sdl::fail("no renderer for the window");
  return renderer;
}

// The frames of a pass drawn into the canvas and handed to its texture.
void drawFrames(const FramePlan& plan, const PlayJob& job, LiveSound& sound, Visualiser& visualiser, Canvas& canvas,
                FrameLayers* layers, Clock::time_point now, std::span<float> left, std::span<float> right)
{
  for (std::int64_t frame = plan.first; frame <= plan.last; ++frame) {
    if (Playback* playback = sound.playback()) {
      playback->copy(frameStartSample(frame, job.rate), left, right);
    } else if (Capture* capture = sound.capture()) {
      capture->newest(now, left, right);
    } else {
      // The capture device is gone: silence, until it is back.
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
    }
    const Canvas::Frame f = canvas.frame();
    visualiser.render(f.pixels, f.width, f.height, f.pitch, left, right);
  }
  // Shown composed with a picture and a text, when asked for (the canvas
  // then keeps the light in a buffer of ours, whose pitch is its width).
  if (!plan.empty()) canvas.upload(layers ? layers->compose(canvas.frame().pixels, canvas.width()) : nullptr);
}

}  // namespace

void checkPlayJob(const PlayJob& job)
{
  if (job.capture && job.input) throw UsageError("--capture plays what the system plays: give no FILE with it");
  if (job.device && !job.capture) throw UsageError("--device names a capture device: use it with --capture");
  if (job.duration && *job.duration <= 0) throw UsageError("--duration must be more than 0 seconds");
  checkLook(LookOptions{job.rate, job.pixelSize, job.gain, job.trails});
  if (!std::isfinite(job.avOffsetMs) || std::abs(job.avOffsetMs) > 10000) {
    throw UsageError("--av-offset must lie between -10000 and 10000 ms");
  }
  if (job.volume < 0 || job.volume > 100) throw UsageError("--volume must be 0 to 100");
  if (job.screenshotAt && job.screenshot.empty()) throw UsageError("--screenshot-at needs a FILE to write");
  if (job.screenshotAt && job.screenshot.extension() != ".png") {
    throw UsageError("--screenshot-at " + quoted(job.screenshot) + ": the screenshot is written as a .png file");
  }
}

std::vector<CaptureDeviceInfo> listCaptureDevices(const MessageSink& warn)
{
  const LibraryMessages quiet(false, warn);
  const CaptureAudio audio;
  if (!audio.serverAnswered())
    warn(std::string(kNoServerAnswered) + "; the devices of SDL's " + SDL_GetCurrentAudioDriver() + " driver:");
  return audio.devices();
}

void runPlay(const PlayJob& job, const MessageSink& warn, const MessageSink& lastWords)
{
  checkPlayJob(job);
  const LibraryMessages libraryMessages(job.verbose, warn);
  // Ctrl-C goes to trevo's own flag, as for render.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  constexpr const char* kNoDisplay = "no display for the window (is DISPLAY or WAYLAND_DISPLAY set?)";
  const DisplayLoss displayLoss(lastWords);
  const sdl::Subsystem video(SDL_INIT_VIDEO, kNoDisplay);
  // Without a display SDL falls back to drivers that draw nowhere; a
  // listener would hear the music and see nothing, with no word why. Only
  // someone who names such a driver (tests do) gets it.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
    throw Error(kNoDisplay);
  }

  const ModuleFile module{findModule(job.module, "--module PATH")};
  VisualiserSettings settings{job.gain, job.trails};
  settings.frameSeconds = job.rate.seconds();
  LoadedVisualiser visualiser(module, settings);
  // The window opens at once: the track gain is measured meanwhile (the
  // title says so) and takes over from the follower once known.
  std::optional<TrackGainPass> trackGain;
  if (!job.capture) trackGain.emplace(job.input, job.gain, warn);

  LiveSound sound(LiveSoundSettings{job.capture, job.device, job.input,
                                    job.duration ? secondsToSamples(*job.duration) : -1, job.volume});
  if (job.screenshotAt) checkScreenshot(job.screenshot, job.input);
  std::optional<FrameLog> log;
  if (job.logFrames) log.emplace(*job.logFrames);

  Uint32 windowFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (job.fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const sdl::Window window(SDL_CreateWindow(("trevo: " + sound.name()).c_str(), SDL_WINDOWPOS_CENTERED,
                                            SDL_WINDOWPOS_CENTERED, job.width, job.height, windowFlags));
  if (!window) sdl::fail("could not open the window");
  const sdl::Renderer renderer = makeRenderer(window.get());
  // Under a picture or a text the light stays in a buffer of ours, and what
  // is shown is composed from it.
  Canvas canvas(job.layers.any() ? Canvas::HandOver::Copy : Canvas::HandOver::Unlock);
  Title title(window.get());

  FrameScheduler scheduler;
  PlayStats stats(job.rate);
  std::vector<float> left(kRecordSamples), right(kRecordSamples);
  std::optional<std::int64_t> shotFrame;
  if (job.screenshotAt) shotFrame = frameAtSample(secondsToSamples(*job.screenshotAt), job.rate);
  bool shotTaken = false;

  PlayerControls controls(job.volume, job.avOffsetMs, !job.capture);
  bool quit = false;
  bool redraw = true;
  Clock::duration pausedFor{};
  Clock::time_point pausedSince{};

  // The first upload and present can take a while (a GL context starting
  // up): done once, black, before the sound starts, so that they cost no
  // frames.
  // The picture and the text at the canvas's size, made again when that
  // changes; the module's buffer then holds the light alone.
  std::optional<FrameLayers> layers;
  const Tags tags = job.input && *job.input != "-" ? StreamDecoder(*job.input, {}).copiedTags() : Tags{};
  const auto fitLayers = [&] {
    if (!job.layers.any()) return;
    layers.emplace(job.layers, canvas.width(), canvas.height(), job.input);
    layers->setTags(tags);
  };
  canvas.fit(renderer.get(), job.pixelSize);
  fitLayers();
  canvas.upload();
  canvas.draw(renderer.get());
  SDL_RenderPresent(renderer.get());

  const auto opened = Clock::now();
  sound.start();

  // The stream sample the picture stands for: what is heard less the
  // offset; for capture, the time the window has been playing.
  const auto picturePosition = [&](Clock::time_point now) -> std::int64_t {
    if (Playback* playback = sound.playback()) {
      return playback->position(now) - std::llround(controls.offsetMs() * kWorkingRate / 1000);
    }
    const auto playing = (controls.paused() ? pausedSince : now) - opened - pausedFor;
    return static_cast<std::int64_t>(std::floor(seconds(playing) * kWorkingRate));
  };

  const auto act = [&](KeyAction action, Clock::time_point now) {
    const ControlChange change = controls.apply(action);
    Playback* playback = sound.playback();
    if (change.quit) quit = true;
    if (change.toggleFullscreen) {
      const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN) != 0;
      SDL_SetWindowFullscreen(window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
      if (playback) playback->setPaused(controls.paused(), now);
    }
    if (change.sound && playback) {
      playback->setVolume(controls.volume());
      playback->setMuted(controls.muted());
    }
    if (change.seekBy && playback) playback->seek(*change.seekBy, now);
    if (!change.note.empty()) title.note(change.note, now);
  };

  while (!quit) {
    throwIfInterrupted();
    if (Playback* playback = sound.playback()) playback->checkDecoder(warn);

    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      const auto now = Clock::now();
      switch (event.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_KEYDOWN: {
          const KeyAction action = actionForKey(event.key.keysym.sym, event.key.keysym.mod);
          if (event.key.repeat == 0 || repeatsWhenHeld(action)) act(action, now);
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
          if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) {
            act(KeyAction::ToggleFullscreen, now);
          }
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            redraw = true;
          }
          break;
        case SDL_AUDIODEVICEREMOVED:
          sound.removed(event.adevice, now, warn);
          break;
        default:
          break;
      }
      if (quit) break;
    }
    if (quit) break;
    sound.tick(Clock::now(), warn);

    if (canvas.fit(renderer.get(), job.pixelSize)) {
      redraw = true;
      fitLayers();
    }

    auto now = Clock::now();
    Playback* playback = sound.playback();
    const std::int64_t position = picturePosition(now);
    // Where the audio ends, once known.
    const std::optional<std::int64_t> end = playback ? playback->end() : std::nullopt;
    DueFrameLimits limits{end, std::nullopt, scheduler.shown()};
    if (playback) limits.decoded = playback->decoded();
    const std::int64_t due = dueFrame(position, job.rate, limits);

    if (trackGain) {
      if (const auto gain = trackGain->take(warn)) visualiser.setTrackGain(*gain);
    }
    const FramePlan plan = scheduler.next(due, shotTaken ? std::nullopt : shotFrame);
    stats.dropped(plan.skipped);
    drawFrames(plan, job, sound, visualiser, canvas, layers ? &*layers : nullptr, now, left, right);

    if (!plan.empty() || redraw) {
      canvas.draw(renderer.get());
      if (shotFrame && !shotTaken && plan.last == *shotFrame) {
        writeScreenshot(renderer.get(), job.screenshot, job.input, warn);
        shotTaken = true;
      }
      SDL_RenderPresent(renderer.get());
      redraw = false;
      if (!plan.empty()) {
        now = Clock::now();
        const std::int64_t shownAt = picturePosition(now);
        stats.moduleTotals(visualiser.framesDrawn(), visualiser.timings().module);
        stats.shown(seconds(now - opened), plan.last, shownAt);
        if (log) {
          log->write(FrameLogLine{plan.last, shownAt, seconds(now - opened),
                                  frameAtSample(shownAt, job.rate) - plan.last, loudestBand(visualiser.lastRecord())});
        }
      }
    }

    const bool allShown = end && scheduler.shown() >= lastFrame(*end, job.rate);
    const bool heardAll = end && playback->position(now) >= *end;
    TitleParts parts;
    parts.name = sound.name();
    if (playback) {
      parts.position = playback->inputSample(playback->position(now));
      parts.length = playback->length();
      parts.atEnd = heardAll;
      parts.muted = controls.muted();
    }
    parts.paused = controls.paused();
    parts.status = sound.status();
    if (trackGain && trackGain->measuring()) {
      parts.status += (parts.status.empty() ? "" : ", ") + measuringText(trackGain->share());
    }
    title.update(parts, now, controls.showStats(), stats);

    if (allShown && (job.quitAtEnd || job.duration) && end && picturePosition(now) >= *end) break;
    if (!playback && job.duration && seconds(now - opened - pausedFor) >= *job.duration && !controls.paused()) break;

    if (plan.empty()) {
      // Nothing new to draw: sleep until the next frame is due, waking for
      // any event.
      int waitMs = 50;
      if (!controls.paused() && !allShown) {
        const std::int64_t next = frameStartSample(scheduler.shown() + 1, job.rate);
        waitMs = static_cast<int>(std::clamp<std::int64_t>((next - position) * 1000 / kWorkingRate, 1, 20));
      }
      SDL_WaitEventTimeout(nullptr, waitMs);
    }
  }

  if (log) log->close();
  if (shotFrame && !shotTaken) {
    throw Error("--screenshot-at " + numberText(*job.screenshotAt) + ": the play stopped before that time; " +
                quoted(job.screenshot) + " was not written");
  }
}

}  // namespace trevo
