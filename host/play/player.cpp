// The live loop: events and keys, the clock, the frame schedule, drawing,
// the title, the frame log and the screenshot.
#include "host/play/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "host/audio/track_loudness.h"
#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/common/quoted.h"
#include "host/decode/stream_decoder.h"
#include "host/loader/module_loader.h"
#include "host/play/canvas.h"
#include "host/play/frame_log.h"
#include "host/play/frame_scheduler.h"
#include "host/play/keys.h"
#include "host/play/play_stats.h"
#include "host/play/playback.h"
#include "host/play/screenshot.h"
#include "host/play/sdl_handles.h"
#include "host/visual/look_options.h"
#include "host/visual/visualiser.h"

namespace trevo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVolumeStep = 10;  // %
constexpr double kOffsetStepMs = 10;
constexpr double kSeekSeconds = 10;
constexpr double kLongSeekSeconds = 60;
constexpr auto kNoteTime = std::chrono::seconds(2);
constexpr auto kStatsRefresh = std::chrono::milliseconds(500);
constexpr const char* kNoServer = "no sound server answered (PulseAudio, or PipeWire through pipewire-pulse)";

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

std::string clockText(std::int64_t samples)
{
  const auto s = std::max<std::int64_t>(0, samples / kWorkingRate);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

int loudestBand(const AudioFrame& record)
{
  const auto* bands = record.bands[0];
  return static_cast<int>(std::max_element(bands, bands + 256) - bands);
}

// The window's title: the input's name, what the window is doing, a short
// note after a key (volume, offset, seek), or the statistics.
class Title {
 public:
  Title(SDL_Window* window, std::string base) : window_(window), base_(std::move(base)) {}

  void note(std::string text, Clock::time_point now)
  {
    note_ = std::move(text);
    noteUntil_ = now + kNoteTime;
  }

  void update(Clock::time_point now, bool paused, bool muted, bool stats, const PlayStats& playStats)
  {
    std::string text = "trevo: " + base_;
    if (paused) text += " (paused)";
    if (muted) text += " (muted)";
    if (now < noteUntil_) {
      text += " | " + note_;
    } else if (stats) {
      if (now >= statsDue_ || statsText_.empty()) {
        statsText_ = playStats.summary();
        statsDue_ = now + kStatsRefresh;
      }
      text += " | " + statsText_;
    }
    if (text != shown_) {
      SDL_SetWindowTitle(window_, text.c_str());
      shown_ = std::move(text);
    }
  }

 private:
  SDL_Window* window_;
  std::string base_;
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
  const CaptureAudio audio;
  if (!audio.serverAnswered())
    warn(std::string(kNoServer) + "; the devices of SDL's " + SDL_GetCurrentAudioDriver() + " driver:");
  return audio.devices();
}

void runPlay(const PlayJob& job, const MessageSink& warn)
{
  checkPlayJob(job);
  // Ctrl-C goes to trevo's own flag, as for render.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  constexpr const char* kNoDisplay = "no display for the window (is DISPLAY or WAYLAND_DISPLAY set?)";
  const sdl::Subsystem video(SDL_INIT_VIDEO, kNoDisplay);
  // Without a display SDL falls back to drivers that draw nowhere; a
  // listener would hear the music and see nothing, with no word why. Only
  // someone who names such a driver (tests do) gets it.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
    throw Error(kNoDisplay);
  }

  VisualiserSettings settings{findModule(job.module, "--module PATH"), ModuleInstance::Shared, job.gain, job.trails};
  settings.frameSeconds = static_cast<double>(job.rate.den) / static_cast<double>(job.rate.num);
  if (const auto track = job.capture ? std::nullopt : findTrackGain(job.input, std::nullopt, job.gain, warn))
    settings.trackGain = track->gain;
  Visualiser visualiser(settings);

  std::optional<CaptureAudio> captureAudio;
  std::optional<Capture> capture;
  std::optional<sdl::Subsystem> audio;
  std::optional<Playback> playback;
  std::string name;
  if (job.capture) {
    captureAudio.emplace();
    if (!captureAudio->serverAnswered() && !job.device) {
      throw Error(std::string("--capture: ") + kNoServer +
                  ", so there is no monitor of the system's output; name a capture device with --device NAME "
                  "(trevo play --list-devices lists them)");
    }
    capture.emplace(pickCaptureDevice(captureAudio->devices(), captureAudio->defaultMonitor(), job.device));
    name = capture->device();
  } else {
    audio.emplace(SDL_INIT_AUDIO, "sound");
    playback.emplace(PlaybackSettings{job.input, job.duration ? secondsToSamples(*job.duration) : -1});
    playback->setVolume(job.volume);
    name = job.input ? job.input->filename().string() : "the demo";
  }
  if (job.screenshotAt) checkScreenshot(job.screenshot, job.input);
  std::optional<FrameLog> log;
  if (job.logFrames) log.emplace(*job.logFrames);

  Uint32 windowFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (job.fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const sdl::Window window(SDL_CreateWindow(("trevo: " + name).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                            job.width, job.height, windowFlags));
  if (!window) sdl::fail("could not open the window");
  const sdl::Renderer renderer = makeRenderer(window.get());
  // Under a picture or a text the light stays in a buffer of ours, and what
  // is shown is composed from it.
  Canvas canvas(job.layers.any() ? Canvas::HandOver::Copy : Canvas::HandOver::Unlock);
  Title title(window.get(), name);

  FrameScheduler scheduler;
  PlayStats stats(job.rate);
  std::vector<float> left(kRecordSamples), right(kRecordSamples);
  std::optional<std::int64_t> shotFrame;
  if (job.screenshotAt) shotFrame = frameAtSample(secondsToSamples(*job.screenshotAt), job.rate);
  bool shotTaken = false;

  double offsetMs = job.avOffsetMs;
  int volume = job.volume;
  bool muted = false;
  bool paused = false;
  bool showStats = false;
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
  if (playback) playback->start();
  if (capture) capture->start();

  // The stream sample the picture stands for: what is heard less the
  // offset; for capture, the time the window has been playing.
  const auto picturePosition = [&](Clock::time_point now) -> std::int64_t {
    if (playback) return playback->position(now) - std::llround(offsetMs * kWorkingRate / 1000);
    const auto playing = (paused ? pausedSince : now) - opened - pausedFor;
    return static_cast<std::int64_t>(std::floor(seconds(playing) * kWorkingRate));
  };

  const auto setPaused = [&](bool on, Clock::time_point now) {
    if (on == paused) return;
    paused = on;
    if (on) {
      pausedSince = now;
    } else {
      pausedFor += now - pausedSince;
    }
    if (playback) playback->setPaused(on, now);
  };

  const auto act = [&](KeyAction action, Clock::time_point now) {
    switch (action) {
      case KeyAction::Quit:
        quit = true;
        break;
      case KeyAction::ToggleFullscreen: {
        const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        redraw = true;
        break;
      }
      case KeyAction::TogglePause:
        setPaused(!paused, now);
        break;
      case KeyAction::ToggleMute:
        if (!playback) break;
        muted = !muted;
        playback->setMuted(muted);
        break;
      case KeyAction::VolumeDown:
      case KeyAction::VolumeUp:
        if (!playback) break;
        volume = std::clamp(volume + (action == KeyAction::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100);
        playback->setVolume(volume);
        title.note("volume " + std::to_string(volume) + " %", now);
        break;
      case KeyAction::SeekBack:
      case KeyAction::SeekForward:
      case KeyAction::SeekBackLong:
      case KeyAction::SeekForwardLong: {
        if (!playback) break;
        const bool longSeek = action == KeyAction::SeekBackLong || action == KeyAction::SeekForwardLong;
        const bool back = action == KeyAction::SeekBack || action == KeyAction::SeekBackLong;
        const double by = (longSeek ? kLongSeekSeconds : kSeekSeconds) * (back ? -1 : 1);
        playback->seek(by, now);
        title.note("at " + clockText(playback->inputSample(playback->position(now)) + secondsToSamples(by)), now);
        break;
      }
      case KeyAction::OffsetUp:
      case KeyAction::OffsetDown: {
        offsetMs += action == KeyAction::OffsetUp ? kOffsetStepMs : -kOffsetStepMs;
        char text[48];
        std::snprintf(text, sizeof text, "A/V offset %+.0f ms", offsetMs);
        title.note(text, now);
        break;
      }
      case KeyAction::ToggleStats:
        showStats = !showStats;
        break;
      case KeyAction::None:
        break;
    }
  };

  while (!quit) {
    throwIfInterrupted();
    if (playback) playback->checkDecoder(warn);

    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      const auto now = Clock::now();
      switch (event.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_KEYDOWN: {
          const KeyAction action = ActionForKey(event.key.keysym.sym, event.key.keysym.mod);
          if (event.key.repeat == 0 || RepeatsWhenHeld(action)) act(action, now);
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
        default:
          break;
      }
    }
    if (quit) break;

    if (canvas.fit(renderer.get(), job.pixelSize)) {
      redraw = true;
      fitLayers();
    }

    auto now = Clock::now();
    const std::int64_t position = picturePosition(now);
    std::int64_t due = frameAtSample(position, job.rate);
    // Where the audio ends, once known (-1 before).
    const std::int64_t end = playback ? playback->end().value_or(-1) : -1;
    // Only the frames that start inside the audio, as in a rendered video.
    if (end >= 0) due = std::min(due, std::max<std::int64_t>(0, frameCount(end, job.rate) - 1));
    // And only frames whose record is decoded whole: the clock can reach
    // the last sample handed over when the decoder falls behind (a loaded
    // machine), and a record cut short would draw a different picture.
    if (playback && end < 0) {
      const std::int64_t whole = playback->decoded() - kRecordSamples;
      while (due > scheduler.shown() && frameStartSample(due, job.rate) > whole) --due;
    }

    const FramePlan plan = scheduler.next(due, shotTaken ? std::nullopt : shotFrame);
    stats.dropped(plan.skipped);
    for (std::int64_t frame = plan.first; frame <= plan.last; ++frame) {
      if (playback) {
        playback->copy(frameStartSample(frame, job.rate), left, right);
      } else {
        capture->newest(now, left, right);
      }
      const Canvas::Frame f = canvas.frame();
      visualiser.render(f.pixels, f.width, f.height, f.pitch, left, right);
    }
    if (!plan.empty()) canvas.upload(layers ? layers->compose(canvas.frame().pixels, canvas.width()) : nullptr);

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
    title.update(now, paused, muted, showStats, stats);

    const bool allShown = end >= 0 && scheduler.shown() >= frameCount(end, job.rate) - 1;
    if (allShown && (job.quitAtEnd || job.duration) && picturePosition(now) >= end) break;
    if (capture && job.duration && seconds(now - opened - pausedFor) >= *job.duration && !paused) break;

    if (plan.empty()) {
      // Nothing new to draw: sleep until the next frame is due, waking for
      // any event.
      int waitMs = 50;
      if (!paused && !allShown) {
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
