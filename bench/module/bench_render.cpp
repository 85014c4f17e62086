// The cost of one render call beside the cost of clearing the same frame:
// a host clears (or fades) its buffer every frame anyway, so the clear is the
// yardstick the module is measured against.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tests/module/scene_fixture.h"

namespace {

using trevo::test::Frame;
using trevo::test::MusicLike;

void BM_SceneRender(benchmark::State& state)
{
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  trevo::test::FreshInit();
  Frame frame(width, height, width);
  std::vector<AudioFrame> audio;
  for (int i = 0; i < 64; ++i) audio.push_back(MusicLike(i));
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.Render(audio[n++ % audio.size()]));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
  trevo::test::ResetScene();
}

void BM_ClearFrame(benchmark::State& state)
{
  const auto words = static_cast<std::size_t>(state.range(0) * state.range(1));
  std::vector<std::uint32_t> pixels(words, 1u);
  for (auto _ : state) {
    std::memset(pixels.data(), 0, words * sizeof(std::uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)));
}

#define TREVO_SIZES Args({320, 240})->Args({640, 480})->Args({1920, 1080})

BENCHMARK(BM_SceneRender)->TREVO_SIZES;
BENCHMARK(BM_ClearFrame)->TREVO_SIZES;

}  // namespace
