// Owning handles for SDL2: a subsystem held initialised, the window, its
// renderer and texture, and an open audio device. SDL's failures become
// Error with SDL's own reason after ours.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "host/common/error.h"
#include "host/common/unique_handle.h"

namespace trevo::sdl {

// Throws Error("<what>: <SDL_GetError()>").
[[noreturn]] void fail(const std::string& what);

// One SDL subsystem (SDL_INIT_VIDEO, SDL_INIT_AUDIO), initialised for the
// lifetime of the object; SDL counts nested inits.
class Subsystem {
 public:
  Subsystem(Uint32 flags, const std::string& what);
  ~Subsystem();
  Subsystem(const Subsystem&) = delete;
  Subsystem& operator=(const Subsystem&) = delete;

 private:
  Uint32 flags_;
};

using Window = UniqueHandle<SDL_Window, SDL_DestroyWindow>;
using Renderer = UniqueHandle<SDL_Renderer, SDL_DestroyRenderer>;
using Texture = UniqueHandle<SDL_Texture, SDL_DestroyTexture>;

// An open audio device (playback or capture); closed, which also stops its
// callbacks, when the object goes. Move-only.
class AudioDevice {
 public:
  AudioDevice() = default;
  explicit AudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  ~AudioDevice() { close(); }
  AudioDevice(AudioDevice&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  AudioDevice& operator=(AudioDevice&& other) noexcept
  {
    if (this != &other) {
      close();
      id_ = other.id_;
      other.id_ = 0;
    }
    return *this;
  }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  SDL_AudioDeviceID id() const noexcept { return id_; }
  void close() noexcept
  {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = 0;
  }

 private:
  SDL_AudioDeviceID id_ = 0;
};

// What trevo asks of a playback or capture device: the working audio
// (44.1 kHz stereo float), bufferFrames at a time to callback(userdata).
SDL_AudioSpec workingAudioSpec(int bufferFrames, SDL_AudioCallback callback, void* userdata);

}  // namespace trevo::sdl
