// Owning handles for SDL2: a subsystem held initialised, the window, its
// renderer and texture, and an open audio device. SDL's failures become
// Error with SDL's own reason after ours.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "host/common/error.h"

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

struct WindowDeleter {
  void operator()(SDL_Window* w) const noexcept { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const noexcept { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const noexcept { SDL_DestroyTexture(t); }
};
using Window = std::unique_ptr<SDL_Window, WindowDeleter>;
using Renderer = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using Texture = std::unique_ptr<SDL_Texture, TextureDeleter>;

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

}  // namespace trevo::sdl
