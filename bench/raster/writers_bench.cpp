// Throughput of the pixel writers on a 640 x 480 frame: the sprite writer
// against its plain reference, and the point splat.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "raster/frame_target.h"
#include "raster/glow_sprite.h"
#include "raster/reference_writers.h"

namespace {

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;

std::vector<std::uint32_t>& Frame()
{
  static std::vector<std::uint32_t> frame(kWidth * kHeight, 0x00101010);
  SetTarget(frame.data(), kWidth, kHeight, kWidth);
  return frame;
}

// Sizes: whole (64 takes the contiguous path), fractional, and a glow close
// to the eye that covers most of the frame and overhangs its edges.
template <void (*Draw)(std::int32_t, std::int32_t, float, const std::uint32_t*)>
void Sprite(benchmark::State& state)
{
  std::vector<std::uint32_t>& frame = Frame();
  const float size = static_cast<float>(state.range(0)) / 10.0f;
  for (auto _ : state) {
    Draw(320, 240, size, GlowSprite);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  const auto side = static_cast<std::int64_t>(size + 0.999f);
  state.SetItemsProcessed(state.iterations() * side * side);  // positions visited
}
BENCHMARK(Sprite<DrawSprite>)->Arg(160)->Arg(640)->Arg(1005)->Arg(3000)->Arg(8000);
BENCHMARK(Sprite<DrawSpriteReference>)->Arg(160)->Arg(640)->Arg(1005)->Arg(3000)->Arg(8000);

template <void (*Write)(float, float, float, float, float)>
void Splat(benchmark::State& state)
{
  std::vector<std::uint32_t>& frame = Frame();
  float x = 2.0f;
  for (auto _ : state) {
    Write(x, 200.25f, 180.0f, 140.0f, 90.0f);
    x = x < 630.0f ? x + 1.37f : 2.0f;
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Splat<SplatPoint>);
BENCHMARK(Splat<SplatPointReference>);

}  // namespace
