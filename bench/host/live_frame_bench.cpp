// One live frame of trevo play at 1920 x 1080, step by step: the clear or
// fade of the host's buffer, the audio record, the module's render call,
// the texture upload and the draw, each in microseconds, to set against the
// 16,667 us that a 60 Hz display leaves per frame.
//
// The upload and draw use whatever SDL finds: a real display's GPU
// renderer when DISPLAY is set, else the dummy driver's software renderer.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/loader/module_loader.h"
#include "host/play/sdl_handles.h"
#include "host/visual/background.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<std::uint32_t> frame()
{
  return std::vector<std::uint32_t>(static_cast<std::size_t>(kWidth) * kHeight, 0x00203040u);
}

// Records of music-like sound: a chord that swells, a new one each frame.
std::vector<AudioFrame> records()
{
  trevo::AudioRecordBuilder builder;
  std::vector<AudioFrame> out(32);
  std::vector<float> left(trevo::kRecordSamples), right(trevo::kRecordSamples);
  for (std::size_t f = 0; f < out.size(); ++f) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      const double t = static_cast<double>(f * 1470 + i) / 44100;
      const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
      left[i] = static_cast<float>(swell * (0.4 * std::sin(2 * M_PI * 110 * t) + 0.2 * std::sin(2 * M_PI * 660 * t)));
      right[i] = static_cast<float>(swell * 0.4 * std::sin(2 * M_PI * 165 * t));
    }
    builder.build(left, right, 1, out[f]);
  }
  return out;
}

void BM_LiveClear(benchmark::State& state)
{
  auto pixels = frame();
  for (auto _ : state) {
    trevo::ClearPixels(pixels.data(), kWidth, kHeight, kWidth);
    benchmark::ClobberMemory();
  }
}

void BM_LiveFade(benchmark::State& state)
{
  auto pixels = frame();
  const std::uint32_t factor = trevo::FadeFactor(0.9f);
  for (auto _ : state) {
    trevo::FadePixels(pixels.data(), kWidth, kHeight, kWidth, factor);
    benchmark::ClobberMemory();
  }
}

void BM_LiveRecord(benchmark::State& state)
{
  trevo::AudioRecordBuilder builder;
  std::vector<float> left(trevo::kRecordSamples, 0.25f), right(trevo::kRecordSamples, -0.25f);
  for (std::size_t i = 0; i < left.size(); ++i)
    left[i] = static_cast<float>(0.5 * std::sin(0.1 * static_cast<double>(i)));
  AudioFrame record{};
  for (auto _ : state) {
    builder.build(left, right, 1, record);
    benchmark::DoNotOptimize(record);
  }
}

void BM_LiveModule(benchmark::State& state)
{
  const trevo::LoadedModule module(TREVO_MODULE_FILE);
  module.init();
  const std::vector<AudioFrame> audio = records();
  auto pixels = frame();
  std::size_t n = 0;
  for (auto _ : state) {
    // On black, as after a clear: what the module costs by itself.
    state.PauseTiming();
    trevo::ClearPixels(pixels.data(), kWidth, kHeight, kWidth);
    state.ResumeTiming();
    benchmark::DoNotOptimize(module.render(pixels.data(), kWidth, kHeight, kWidth, audio[n++ % audio.size()]));
    benchmark::ClobberMemory();
  }
}

// A window with a streaming texture of the frame's size.
struct Screen {
  Screen()
  {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) trevo::sdl::fail("video");
    window.reset(SDL_CreateWindow("live frame", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN));
    if (!window) trevo::sdl::fail("window");
    renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));  // no vsync: time the work, not the display
    if (!renderer) trevo::sdl::fail("renderer");
    texture.reset(
        SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight));
    if (!texture) trevo::sdl::fail("texture");
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    label = std::string(SDL_GetCurrentVideoDriver()) + ", " + info.name;
  }
  ~Screen()
  {
    texture.reset();
    renderer.reset();
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  trevo::sdl::Window window;
  trevo::sdl::Renderer renderer;
  trevo::sdl::Texture texture;
  std::string label;
};

void BM_LiveUpload(benchmark::State& state)
{
  Screen screen;
  auto pixels = frame();
  for (auto _ : state) {
    SDL_UpdateTexture(screen.texture.get(), nullptr, pixels.data(), kWidth * 4);
    benchmark::ClobberMemory();
  }
  state.SetLabel(screen.label);
}

void BM_LiveDraw(benchmark::State& state)
{
  Screen screen;
  auto pixels = frame();
  SDL_UpdateTexture(screen.texture.get(), nullptr, pixels.data(), kWidth * 4);
  for (auto _ : state) {
    SDL_RenderClear(screen.renderer.get());
    SDL_RenderCopy(screen.renderer.get(), screen.texture.get(), nullptr, nullptr);
    SDL_RenderPresent(screen.renderer.get());
  }
  state.SetLabel(screen.label);
}

BENCHMARK(BM_LiveClear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveFade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveModule)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
