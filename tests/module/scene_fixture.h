// Shared set-up for the tests that drive the module's scene directly: a
// scene as fresh as at load, audio records, and a buffer to draw into.
#pragma once

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "camera/camera.h"
#include "module/module_abi.h"
#include "module/render.h"
#include "module/scene.h"
#include "raster/frame_target.h"

namespace trevo::test {

// Back to the state at load: all zero. The camera's key blocks are released
// first, so that nothing leaks.
inline void ResetScene()
{
  CameraRelease(scene.camera);
  scene = Scene{};
  frameTarget = FrameTarget{};
}

// The random sequence belongs to the calling thread; a new thread starts it
// afresh, as on the module's first use.
template <typename F>
void OnFreshThread(F&& f)
{
  std::thread thread(std::forward<F>(f));
  thread.join();
}

// A scene after load and one init on a thread that never drew.
inline void FreshInit()
{
  ResetScene();
  OnFreshThread([] { SceneInit(); });
}

inline AudioFrame Silence()
{
  AudioFrame audio;
  std::memset(&audio, 0, sizeof audio);
  return audio;
}

// Music-like audio: a waveform with a slow beat in the first samples and
// loud low bands, so that the level and the ribbon both move.
inline AudioFrame MusicLike(int frame)
{
  AudioFrame audio = Silence();
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(frame) * 7919u;
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < 512; ++i) {
      noise = noise * 1103515245u + 12345u;
      const int beat = (frame % 15) < 3 ? 90 : 30;
      const int value = ((i / 16) % 2 == 0 ? beat : -beat) + static_cast<int>((noise >> 16) % 21) - 10;
      audio.samples[ch][i] = static_cast<std::int8_t>(value);
    }
    for (int i = 0; i < 256; ++i) {
      audio.bands[ch][i] = static_cast<std::int8_t>(i < 8 ? 100 - 10 * i : 20);
    }
  }
  return audio;
}

struct Frame {
  int width;
  int height;
  int pitch;
  std::vector<std::uint32_t> pixels;

  Frame(int w, int h, int p, std::uint32_t fill = 0)
      : width(w), height(h), pitch(p), pixels(static_cast<std::size_t>(p) * static_cast<std::size_t>(h), fill)
  {}

  std::int32_t Render(const AudioFrame& audio) { return SceneRender(pixels.data(), width, height, pitch, &audio); }
  std::uint32_t At(int column, int row) const { return pixels[static_cast<std::size_t>(row * pitch + column)]; }
};

}  // namespace trevo::test
