// The live sound, its loss and its return.
#include "host/play/live_sound.h"

#include <algorithm>

#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/play/default_output.h"
#include "host/play/title_text.h"

namespace trevo {
namespace {

// A server that takes longer is as good as gone for the question.
constexpr auto kAskTimeout = std::chrono::milliseconds(200);

std::string named(const std::string& device)
{
  return "\"" + device + "\"";
}

std::string currentDriver()
{
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver != nullptr ? driver : "";
}

}  // namespace

LiveSound::LiveSound(const LiveSoundSettings& settings) : settings_(settings)
{
  if (settings_.capture) {
    captureAudio_.emplace();
    if (!captureAudio_->serverAnswered() && !settings_.device) {
      throw Error(std::string("--capture: ") + kNoServerAnswered +
                  ", so there is no monitor of the system's output; name a capture device with --device NAME "
                  "(trevo play --list-devices lists them)");
    }
    capture_.emplace(pickCaptureDevice(captureAudio_->devices(), captureAudio_->defaultMonitor(), settings_.device));
    captureName_ = capture_->device();
  } else {
    audio_.emplace(SDL_INIT_AUDIO, "sound");
    playback_.emplace(PlaybackSettings{settings_.input, settings_.limit});
    playback_->setVolume(settings_.volume);
  }
  driver_ = currentDriver();
}

LiveSound::~LiveSound()
{
  // The devices first, then the driver under them.
  capture_.reset();
  playback_.reset();
  captureAudio_.reset();
  audio_.reset();
}

void LiveSound::start()
{
  if (playback_) playback_->start();
  if (capture_) capture_->start();
}

void LiveSound::newest(Clock::time_point now, std::span<float> left, std::span<float> right)
{
  if (capture_) {
    capture_->newest(now, left, right);
    return;
  }
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
}

std::string LiveSound::name() const
{
  if (playback_) return settings_.input ? settings_.input->filename().string() : "the demo";
  return captureName_;
}

std::string LiveSound::status() const
{
  if (!lost_) return {};
  return playback_ ? "no sound: trying again" : "nothing to capture: trying again";
}

void LiveSound::removed(const SDL_AudioDeviceEvent& event, Clock::time_point now, const MessageSink& warn)
{
  if (lost_) return;
  if (playback_ && event.iscapture == 0 && event.which == playback_->deviceId()) {
    lose(now, warn, "sound: the output went away (did the sound server stop?)");
  } else if (capture_ && event.iscapture != 0 && event.which == capture_->id()) {
    lose(now, warn, "capture: " + named(captureName_) + " went away (did the sound server stop?)");
  }
}

void LiveSound::lose(Clock::time_point now, const MessageSink& warn, const std::string& why)
{
  lost_ = true;
  if (playback_) playback_->deviceLost(now);
  capture_.reset();
  closeAudio();
  warn(why + "; trying again every second");
  nextTry_ = now + kRetryEvery;
}

void LiveSound::closeAudio()
{
  captureAudio_.reset();
  audio_.reset();
}

bool LiveSound::reopen(Clock::time_point now)
{
  // The driver starts afresh: its link to the old server is dead.
  closeAudio();
  if (!driver_.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver_.c_str());
  try {
    if (playback_) {
      audio_.emplace(SDL_INIT_AUDIO, "sound");
      if (playback_->reopenDevice(now)) return true;
    } else {
      captureAudio_.emplace();
      if (captureAudio_->serverAnswered() || settings_.device) {
        const std::string device =
            pickCaptureDevice(captureAudio_->devices(), captureAudio_->defaultMonitor(), settings_.device);
        capture_.emplace(device);
        capture_->start();
        captureName_ = device;
        return true;
      }
    }
  } catch (const Error&) {
    // Not back yet.
  }
  capture_.reset();
  closeAudio();
  return false;
}

void LiveSound::tick(Clock::time_point now, const MessageSink& warn)
{
  if (now < nextTry_) return;
  nextTry_ = now + kRetryEvery;
  if (lost_) {
    if (!reopen(now)) return;
    lost_ = false;
    if (playback_) {
      warn("sound: the output is back; playing on from " + clockText(playback_->inputSample(playback_->position(now))));
    } else {
      warn("capture: the sound server is back; capturing " + named(captureName_));
    }
    return;
  }
  follow(now, warn);
}

void LiveSound::follow(Clock::time_point now, const MessageSink& warn)
{
  if (!capture_ || settings_.device || !captureAudio_ || !captureAudio_->serverAnswered()) return;
  // Asked of the server: SDL's own answer never changes.
  const std::optional<std::string> output = askDefaultOutput(kAskTimeout);
  if (!output) return;
  const std::string monitor = std::string(kMonitorPrefix) + *output;
  if (monitor == captureName_) return;
  const auto devices = captureAudio_->devices();
  if (std::none_of(devices.begin(), devices.end(), [&](const CaptureDeviceInfo& d) { return d.name == monitor; })) {
    return;
  }
  try {
    capture_.reset();
    capture_.emplace(monitor);
    capture_->start();
    captureName_ = monitor;
    warn("capture: the default output changed; capturing " + named(captureName_));
  } catch (const Error& e) {
    lose(now, warn, std::string("capture: ") + e.what());
  }
}

}  // namespace trevo
