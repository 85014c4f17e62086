// trevo play's set-up: the module, the sound, the window and its first
// black frame, then the live loop on SDL's clock, events and window.
#include "host/play/player.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "host/common/error.h"
#include "host/common/quoted.h"
#include "host/decode/stream_decoder.h"
#include "host/loader/module_loader.h"
#include "host/play/display_loss.h"
#include "host/play/frame_log.h"
#include "host/play/keys.h"
#include "host/play/library_messages.h"
#include "host/play/live_loop.h"
#include "host/play/live_sound.h"
#include "host/play/screenshot.h"
#include "host/play/sdl_handles.h"
#include "host/play/track_gain_pass.h"
#include "host/play/window_hand_off.h"
#include "host/visual/loaded_visualiser.h"

namespace trevo {
namespace {

using Clock = std::chrono::steady_clock;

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

sdl::Renderer makeRenderer(SDL_Window* window)
{
  // Vsync paces the presents; the animation's pace comes from the clock.
  sdl::Renderer renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC));
  if (!renderer) renderer.reset(SDL_CreateRenderer(window, -1, 0));
  if (!renderer) sdl::fail("no renderer for the window");
  return renderer;
}

// The steady clock and SDL's events, as the live loop takes them. A sound
// device that goes away is the sound's own business, told at once.
class SdlInput final : public LiveInput {
 public:
  SdlInput(LiveSound& sound, MessageSink warn) : sound_(sound), warn_(std::move(warn)) {}

  LiveClock::time_point now() override { return Clock::now(); }

  std::optional<LiveEvent> poll() override
  {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      switch (event.type) {
        case SDL_QUIT:
          return LiveEvent{LiveEvent::Kind::Quit};
        case SDL_KEYDOWN:
          return LiveEvent{LiveEvent::Kind::Key, actionForKey(event.key.keysym.sym, event.key.keysym.mod),
                           event.key.repeat != 0};
        case SDL_MOUSEBUTTONDOWN:
          if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) {
            return LiveEvent{LiveEvent::Kind::Key, KeyAction::ToggleFullscreen};
          }
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            return LiveEvent{LiveEvent::Kind::Redraw};
          }
          break;
        case SDL_AUDIODEVICEREMOVED:
          sound_.removed(event.adevice, Clock::now(), warn_);
          break;
        default:
          break;
      }
    }
    return std::nullopt;
  }

  void wait(int ms) override { SDL_WaitEventTimeout(nullptr, ms); }

 private:
  LiveSound& sound_;
  MessageSink warn_;
};

// The window and the Visualiser behind the live loop's frames.
class SdlFrames final : public LiveFrameSink {
 public:
  SdlFrames(const PlayJob& job, SDL_Window* window, SDL_Renderer* renderer, LoadedVisualiser& visualiser,
            WindowHandOff& handOff, MessageSink warn)
      : job_(job),
        window_(window),
        renderer_(renderer),
        visualiser_(visualiser),
        handOff_(handOff),
        warn_(std::move(warn))
  {}

  bool fit() override { return handOff_.fit(renderer_, job_.look.pixelSize); }
  void render(std::int64_t, std::span<const float> left, std::span<const float> right) override
  {
    handOff_.render(left, right);
  }
  void upload() override { handOff_.upload(); }
  void show(bool screenshot) override
  {
    handOff_.draw(renderer_);
    if (screenshot) writeScreenshot(renderer_, job_.screenshot, job_.input, warn_);
    SDL_RenderPresent(renderer_);
  }
  void setTitle(const std::string& text) override { SDL_SetWindowTitle(window_, text.c_str()); }
  void toggleFullscreen() override
  {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void setTrackGain(float gain) override { visualiser_.setTrackGain(gain); }
  std::int64_t framesDrawn() override { return visualiser_.framesDrawn(); }
  double moduleSeconds() override { return visualiser_.timings().module; }
  int loudestBand() override { return trevo::loudestBand(visualiser_.lastRecord()); }

 private:
  const PlayJob& job_;
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  LoadedVisualiser& visualiser_;
  WindowHandOff& handOff_;
  MessageSink warn_;
};

}  // namespace

void checkPlayJob(const PlayJob& job)
{
  if (job.capture && job.input) throw UsageError("--capture plays what the system plays: give no FILE with it");
  if (job.device && !job.capture) throw UsageError("--device names a capture device: use it with --capture");
  if (job.duration && *job.duration <= 0) throw UsageError("--duration must be more than 0 seconds");
  checkLook(job.look);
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
  VisualiserSettings settings{job.look.gain, job.look.trails};
  settings.frameSeconds = job.look.rate.seconds();
  LoadedVisualiser visualiser(module, settings);
  // The window opens at once: the track gain is measured meanwhile (the
  // title says so) and takes over from the follower once known.
  std::optional<TrackGainPass> trackGain;
  if (!job.capture) trackGain.emplace(job.input, job.look.gain, warn);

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
  const Tags tags = job.input && *job.input != "-" ? StreamDecoder(*job.input, {}).copiedTags() : Tags{};
  WindowHandOff handOff(visualiser, job.layers, job.input, tags);

  // The first upload and present can take a while (a GL context starting
  // up): done once, black, before the sound starts, so that they cost no
  // frames.
  handOff.fit(renderer.get(), job.look.pixelSize);
  handOff.uploadBlank();
  handOff.draw(renderer.get());
  SDL_RenderPresent(renderer.get());

  SdlInput input(sound, warn);
  SdlFrames frames(job, window.get(), renderer.get(), visualiser, handOff, warn);
  LiveLoopParts parts{input, sound, frames, trackGain ? &*trackGain : nullptr, {}, warn};
  if (log) parts.logFrame = [&log](const FrameLogLine& line) { log->write(line); };
  const LiveLoopSettings loop{job.look.rate, job.volume, job.avOffsetMs, job.quitAtEnd, job.duration, job.screenshotAt};
  const bool shotTaken = runLiveLoop(loop, parts);

  if (log) log->close();
  if (!shotTaken) {
    throw Error("--screenshot-at " + numberText(*job.screenshotAt) + ": the play stopped before that time; " +
                quoted(job.screenshot) + " was not written");
  }
}

}  // namespace trevo
