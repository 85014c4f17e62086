// Capture from a monitor or a named device.
#include "host/play/capture.h"

#include <algorithm>
#include <cstdlib>

#include "host/common/error.h"
#include "host/common/frame_timing.h"

namespace trevo {

CaptureAudio::CaptureAudio()
{
  SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
  const bool chosen = std::getenv("SDL_AUDIODRIVER") != nullptr;
  if (!chosen) SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return;
  if (chosen) sdl::fail("capture: audio driver");
  serverAnswered_ = false;
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) sdl::fail("capture: no sound server and no audio driver");
}

CaptureAudio::~CaptureAudio()
{
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<CaptureDeviceInfo> CaptureAudio::devices() const
{
  std::vector<CaptureDeviceInfo> list;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 1);
    if (name == nullptr) continue;
    const std::string text = name;
    list.push_back({text, text.starts_with(kMonitorPrefix)});
  }
  return list;
}

std::optional<std::string> CaptureAudio::defaultMonitor() const
{
  char* name = nullptr;
  SDL_AudioSpec format{};
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0 || name == nullptr) return std::nullopt;
  std::string monitor = std::string(kMonitorPrefix) + name;
  SDL_free(name);
  return monitor;
}

std::string pickCaptureDevice(const std::vector<CaptureDeviceInfo>& devices,
                              const std::optional<std::string>& defaultMonitor,
                              const std::optional<std::string>& requested)
{
  const auto has = [&](const std::string& name) {
    return std::any_of(devices.begin(), devices.end(), [&](const CaptureDeviceInfo& d) { return d.name == name; });
  };
  if (requested) {
    if (has(*requested)) return *requested;
    throw Error("--device \"" + *requested + "\": no such capture device (trevo play --list-devices lists them)");
  }
  if (defaultMonitor && has(*defaultMonitor)) return *defaultMonitor;
  // Without a default output, a single monitor can only be the one meant.
  const auto monitors = std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d.monitor; });
  if (!defaultMonitor && monitors == 1) {
    return std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.monitor; })->name;
  }
  throw Error(
      "--capture: no monitor of the system's output found (is a sound server running?); name a capture device "
      "with --device NAME (trevo play --list-devices lists them)");
}

Capture::Capture(const std::string& device, int deviceBuffer) : device_(device), ring_(2 * kWorkingRate)
{
  SDL_AudioSpec want = sdl::workingAudioSpec(deviceBuffer, &Capture::callback, this);
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(device.c_str(), 1, &want, &have, 0);
  if (id == 0) sdl::fail("--capture: could not open \"" + device + "\"");
  // Held back by one delivery: the stretch shown then slides on with the
  // clock instead of jumping at each arrival.
  clock_.emplace(static_cast<std::int64_t>(have.samples), kWorkingRate);
  handle_ = sdl::AudioDevice(id);
}

Capture::~Capture()
{
  handle_.close();
}

void Capture::start()
{
  SDL_PauseAudioDevice(handle_.id(), 0);
}

void Capture::callback(void* self, Uint8* stream, int length)
{
  auto& capture = *static_cast<Capture*>(self);
  const auto now = Clock::now();
  const auto samples = static_cast<std::size_t>(length) / sizeof(float);
  std::int64_t captured = 0;
  {
    const std::lock_guard lock(capture.mutex_);
    capture.ring_.appendInterleaved(std::span(reinterpret_cast<const float*>(stream), samples));
    captured = capture.ring_.end();
  }
  capture.clock_->noteCallback(captured, now);
}

void Capture::newest(Clock::time_point now, std::span<float> left, std::span<float> right)
{
  const std::int64_t end = clock_->position(now);
  const std::lock_guard lock(mutex_);
  ring_.copy(end - static_cast<std::int64_t>(left.size()), left, right);
}

std::int64_t Capture::captured()
{
  const std::lock_guard lock(mutex_);
  return ring_.end();
}

}  // namespace trevo
