// What the system plays, captured from the monitor of its default output
// (the sound server's copy of what goes to the speakers, not a microphone),
// or from a capture device named by the user. Captured samples go to a
// ring; a frame shows the newest stretch, less a short hold-back so that
// the stretch slides on smoothly between the device's deliveries.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio/sample_ring.h"
#include "host/common/messages.h"
#include "host/play/audio_clock.h"
#include "host/play/sdl_handles.h"

namespace trevo {

// Said when SDL found no sound server to talk to.
inline constexpr const char* kNoServerAnswered =
    "no sound server answered (PulseAudio, or PipeWire through pipewire-pulse)";

// The prefix that the sound server gives the name of an output's monitor.
inline constexpr std::string_view kMonitorPrefix = "Monitor of ";

struct CaptureDeviceInfo {
  std::string name;
  bool monitor = false;  // a copy of an output, not an input
};

// The audio subsystem as capture needs it: monitors listed, and SDL's
// PulseAudio driver (which serves PipeWire too, through pipewire-pulse),
// since SDL's own PipeWire driver lists no capture devices. When no
// PulseAudio server answers, SDL's default driver. SDL_AUDIODRIVER, when
// set, is obeyed.
class CaptureAudio {
 public:
  CaptureAudio();
  ~CaptureAudio();
  CaptureAudio(const CaptureAudio&) = delete;
  CaptureAudio& operator=(const CaptureAudio&) = delete;

  // False when SDL had to fall back to another driver: there is then no
  // sound server, and so no monitor of its output.
  bool serverAnswered() const noexcept { return serverAnswered_; }

  std::vector<CaptureDeviceInfo> devices() const;
  // "Monitor of " + the default output's name, if such a device exists.
  std::optional<std::string> defaultMonitor() const;

 private:
  bool serverAnswered_ = true;
};

// The device to open: `requested` by name, or the default output's monitor.
// Throws Error naming --device when there is none (and what to do).
std::string pickCaptureDevice(const std::vector<CaptureDeviceInfo>& devices,
                              const std::optional<std::string>& defaultMonitor,
                              const std::optional<std::string>& requested);

class Capture {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the device by name, paused until start(). Needs CaptureAudio.
  explicit Capture(const std::string& device, int deviceBuffer = 512);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void start();
  const std::string& device() const noexcept { return device_; }
  SDL_AudioDeviceID id() const noexcept { return handle_.id(); }

  // The newest left.size() samples (same for right) at `now`, ending one
  // device buffer before the newest that has arrived; silence before the
  // first.
  void newest(Clock::time_point now, std::span<float> left, std::span<float> right);
  // Samples captured so far.
  std::int64_t captured();

 private:
  static void callback(void* self, Uint8* stream, int length);

  std::string device_;
  std::mutex mutex_;
  SampleRing ring_;
  std::optional<AudioClock> clock_;
  sdl::AudioDevice handle_;
};

}  // namespace trevo
