// The cost of turning one rendered frame into yuv420p, on each of our paths
// (alone, and with the host's clear for the next frame after it or folded
// into it) and through swscale set up as well as it goes (refcount-free
// sws_scale, full chroma input, BT.709 limited range), beside a plain copy
// of the frame: the conversion reads as much and writes less, so a copy is
// the yardstick for memory speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "host/pixels/yuv420.h"

namespace {

// A frame like the module's: mostly black, with specks and a few soft glows.
std::vector<std::uint32_t> StarFrame(int width, int height)
{
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::mt19937 random(3);
  for (int k = 0; k < width * height / 50; ++k) {
    pixels[random() % pixels.size()] = static_cast<std::uint32_t>(random()) & 0x00FFFFFFu;
  }
  return pixels;
}

struct Planes {
  std::vector<std::uint8_t> y, u, v;
  Planes(int width, int height)
      : y(static_cast<std::size_t>(width * height)),
        u(static_cast<std::size_t>(width * height / 4)),
        v(static_cast<std::size_t>(width * height / 4))
  {}
};

void Label(benchmark::State& state, int width, int height)
{
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}

void BM_Convert(benchmark::State& state, trevo::SimdPath path)
{
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  if (!trevo::simdPathRuns(path)) {
    state.SkipWithError("not on this processor");
    return;
  }
  const auto pixels = StarFrame(width, height);
  Planes out(width, height);
  const trevo::Bgr0Image image{pixels.data(), width, height, width};
  const trevo::Yuv420Planes planes{out.y.data(), out.u.data(), out.v.data(), width, width / 2, width / 2};
  const trevo::PixelKernels kernels = trevo::pixelKernelsFor(path);
  for (auto _ : state) {
    trevo::convertToYuv420(image, planes, kernels);
    benchmark::ClobberMemory();
  }
  Label(state, width, height);
}

// The clear a host makes before each frame: after the conversion, or in it.
void BM_ConvertThenClear(benchmark::State& state, bool folded)
{
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto frame = StarFrame(width, height);
  auto pixels = frame;
  Planes out(width, height);
  const trevo::Yuv420Planes planes{out.y.data(), out.u.data(), out.v.data(), width, width / 2, width / 2};
  for (auto _ : state) {
    state.PauseTiming();
    pixels = frame;
    state.ResumeTiming();
    if (folded) {
      trevo::convertToYuv420AndClear(trevo::Bgr0Buffer{pixels.data(), width, height, width}, planes);
    } else {
      trevo::convertToYuv420(trevo::Bgr0Image{pixels.data(), width, height, width}, planes);
      std::memset(pixels.data(), 0, pixels.size() * sizeof(std::uint32_t));
    }
    benchmark::ClobberMemory();
  }
  Label(state, width, height);
}

void BM_Swscale(benchmark::State& state)
{
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto pixels = StarFrame(width, height);
  Planes out(width, height);
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_0RGB32, width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  const auto* source = reinterpret_cast<const std::uint8_t*>(pixels.data());
  const int sourceStride = width * 4;
  std::uint8_t* dest[] = {out.y.data(), out.u.data(), out.v.data()};
  const int destStride[] = {width, width / 2, width / 2};
  for (auto _ : state) {
    sws_scale(sws, &source, &sourceStride, 0, height, dest, destStride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
  Label(state, width, height);
}

void BM_CopyFrame(benchmark::State& state)
{
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto pixels = StarFrame(width, height);
  std::vector<std::uint32_t> copy(pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), pixels.data(), pixels.size() * sizeof(std::uint32_t));
    benchmark::ClobberMemory();
  }
  Label(state, width, height);
}

#define TREVO_FRAME_SIZES Args({1280, 720})->Args({1920, 1080})

BENCHMARK_CAPTURE(BM_Convert, reference, trevo::SimdPath::Reference)->TREVO_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_Convert, sse2, trevo::SimdPath::Sse2)->TREVO_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_Convert, avx2, trevo::SimdPath::Avx2)->TREVO_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_ConvertThenClear, separate, false)->TREVO_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_ConvertThenClear, folded, true)->TREVO_FRAME_SIZES;
BENCHMARK(BM_Swscale)->TREVO_FRAME_SIZES;
BENCHMARK(BM_CopyFrame)->TREVO_FRAME_SIZES;

}  // namespace
