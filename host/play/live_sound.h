// The sound side of the live window, kept going while the desktop changes
// under it: a file (or the demo) played on the default output, or what the
// system plays captured from the default output's monitor (or a device
// named by the user). When the device goes away (the sound server died, the
// stream failed) it says so once, and tries again every second with the
// audio driver started afresh; when the server is back, playback goes on
// from where the sound stopped and capture opens the monitor of the then
// default output. Capture of the default output's monitor follows it when
// another output becomes the default.
#pragma once

#include <SDL2/SDL_events.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "host/common/messages.h"
#include "host/play/capture.h"
#include "host/play/playback.h"
#include "host/play/sdl_handles.h"
#include "host/play/sound_feed.h"

namespace trevo {

struct LiveSoundSettings {
  bool capture = false;
  std::optional<std::string> device;           // capture from this device
  std::optional<std::filesystem::path> input;  // playback: none, the demo
  std::int64_t limit = -1;                     // playback: samples in all; negative: to the end
  int volume = 100;
};

class LiveSound final : public LiveSoundSource {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRetryEvery = std::chrono::seconds(1);

  // Opens the input and the device; the first failure throws Error (no
  // sound server at all is an error to fix before playing, not a loss).
  explicit LiveSound(const LiveSoundSettings& settings);
  ~LiveSound();
  LiveSound(const LiveSound&) = delete;
  LiveSound& operator=(const LiveSound&) = delete;

  void start() override;

  // An SDL_AUDIODEVICEREMOVED event: when it names our device, the device
  // is closed and the retries begin.
  void removed(const SDL_AudioDeviceEvent& event, Clock::time_point now, const MessageSink& warn);
  // Once a pass of the loop: the retries and following the default output.
  void tick(Clock::time_point now, const MessageSink& warn) override;

  // Nothing comes from or goes to the device just now.
  bool lost() const noexcept { return lost_; }
  // For the title while the sound is gone; empty otherwise.
  std::string status() const override;
  // What is playing as the title names it: the file, "the demo", or the
  // capture device.
  std::string name() const override;

  Playback* playback() noexcept { return playback_ ? &*playback_ : nullptr; }
  Capture* capture() noexcept { return capture_ ? &*capture_ : nullptr; }
  LiveTrack* track() override { return playback(); }
  // Silence while the capture device is gone, until it is back.
  void newest(Clock::time_point now, std::span<float> left, std::span<float> right) override;

 private:
  void lose(Clock::time_point now, const MessageSink& warn, const std::string& why);
  bool reopen(Clock::time_point now);
  void follow(Clock::time_point now, const MessageSink& warn);
  void closeAudio();

  LiveSoundSettings settings_;
  std::string driver_;  // the audio driver that played at the start, asked for again
  std::optional<sdl::Subsystem> audio_;
  std::optional<Playback> playback_;
  std::optional<CaptureAudio> captureAudio_;
  std::optional<Capture> capture_;
  std::string captureName_;
  bool lost_ = false;
  Clock::time_point nextTry_{};
};

}  // namespace trevo
