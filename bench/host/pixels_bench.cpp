// Every pixel kernel on every path this processor runs, through the
// kernels' table, on a 1920 x 1080 frame of random light: one bench a
// kernel and path, named kernel/path, bytes counted as the frame's words.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/pixels/blend_over.h"
#include "host/pixels/fade.h"
#include "host/pixels/light_add.h"
#include "host/pixels/light_over.h"
#include "host/pixels/light_tint.h"
#include "host/pixels/pixel_kernels.h"
#include "host/pixels/rgba.h"
#include "host/pixels/scale_up.h"
#include "host/pixels/yuv420.h"

namespace {

using trevo::PixelKernels;
using trevo::SimdPath;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// Light of every brightness, bits 24-31 as the module leaves them (0).
std::vector<std::uint32_t> light(unsigned seed)
{
  std::vector<std::uint32_t> frame(kPixels);
  std::generate(frame.begin(), frame.end(),
                [random = std::mt19937(seed)]() mutable { return static_cast<std::uint32_t>(random()) & 0xFFFFFFu; });
  return frame;
}

// What a kernel needs for one frame, made before the timing starts.
struct Buffers {
  std::vector<std::uint32_t> a = light(1), b = light(2), out = std::vector<std::uint32_t>(kPixels);
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kPixels * 4);
  trevo::Yuv420Planes planes()
  {
    return {bytes.data(), bytes.data() + kPixels, bytes.data() + kPixels * 5 / 4, kWidth, kWidth / 2, kWidth / 2};
  }
};

using Run = std::function<void(const PixelKernels&, Buffers&, benchmark::State&)>;

struct Kernel {
  const char* name;
  Run run;
};

const Kernel kKernels[] = {
    {"fade",
     [](const PixelKernels& k, Buffers& f, benchmark::State&) {
       // 0.9 of a frame that light never comes back to reaches black after
       // about 50 frames; the fade's cost is the same on black.
       trevo::fadePixels(f.a.data(), kWidth, kHeight, kWidth, trevo::fadeFactor(0.9f), k);
     }},
    {"yuv420",
     [](const PixelKernels& k, Buffers& f, benchmark::State&) {
       k.yuv420({f.a.data(), kWidth, kHeight, kWidth}, f.planes());
     }},
    {"yuv420AndClear",
     [](const PixelKernels& k, Buffers& f, benchmark::State& state) {
       state.PauseTiming();
       f.out = f.a;
       state.ResumeTiming();
       k.yuv420AndClear({f.out.data(), kWidth, kHeight, kWidth}, f.planes());
     }},
    {"addLight", [](const PixelKernels& k, Buffers& f,
                    benchmark::State&) { k.addLight(f.a.data(), f.b.data(), f.out.data(), kPixels); }},
    {"lightOver",
     [](const PixelKernels& k, Buffers& f, benchmark::State&) {
       k.lightOver(f.a.data(), kWidth, kHeight, kWidth, f.bytes.data(), 4 * kWidth);
     }},
    {"tintLight", [](const PixelKernels& k, Buffers& f,
                     benchmark::State&) { k.tintLight(f.a.data(), kWidth, kWidth, kHeight, 0x3080FF, f.out.data()); }},
    {"toRgba",
     [](const PixelKernels& k, Buffers& f, benchmark::State&) { k.toRgba(f.a.data(), f.out.data(), kPixels, false); }},
    {"scaleUp",  // a half-size frame drawn at pixel size 2
     [](const PixelKernels& k, Buffers& f, benchmark::State&) {
       k.scaleUp(f.a.data(), kWidth / 2, kHeight / 2, kWidth / 2, 2, f.out.data(), kWidth);
     }},
    {"blendOver",  // a whole frame of text, the most a text box can be
     [](const PixelKernels& k, Buffers& f, benchmark::State&) { k.blendOver(f.out.data(), f.b.data(), kPixels); }},
};

void bench(benchmark::State& state, const Kernel* kernel, SimdPath path)
{
  const PixelKernels kernels = trevo::pixelKernelsFor(path);
  Buffers buffers;
  // Text words with alpha: a quarter clear, the rest in between.
  for (auto& t : buffers.b) t |= (t & 0x3u) == 0 ? 0u : (t & 0xFFu) << 24;
  for (auto _ : state) {
    kernel->run(kernels, buffers, state);
    benchmark::DoNotOptimize(buffers.out.data());
    benchmark::DoNotOptimize(buffers.bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPixels) * 4);
}

const bool kRegistered = [] {
  for (const Kernel& kernel : kKernels) {
    for (SimdPath path : {SimdPath::Reference, SimdPath::Sse2, SimdPath::Avx2, SimdPath::Avx512, SimdPath::Wasm128}) {
      if (!trevo::simdPathRuns(path)) continue;
      const std::string name = std::string(kernel.name) + "/" + std::string(trevo::simdPathName(path));
      benchmark::RegisterBenchmark(name.c_str(), bench, &kernel, path)->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace
