// One live frame of trevo play, step by step, at the frame sizes given
// (--size WxH, repeatable, or FFmpeg's size names; 1920x1080 and 3840x2160
// by default): one read-and-write pass over the frame (the floor for the
// fade) alone and interleaved with the fade, the clear, the fade on each path this processor runs, the audio
// record, the module's render call, the texture upload, the draw, and the
// whole frame with trails as trevo play makes it (fade, record, module and
// the hand-over to SDL) with either hand-over of host/play/canvas.h. Each is
// timed in rounds (5 unless --benchmark_repetitions says otherwise) and a
// table of medians follows, to set against the 16,667 us of a 60 Hz display.
//
// The upload and draw use whatever SDL finds: a real display's renderer
// when DISPLAY is set (SDL_RENDER_DRIVER picks one), else the dummy
// driver's software renderer.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/common/cpu_count.h"
#include "host/common/option_values.h"
#include "host/loader/module_loader.h"
#include "host/pixels/fade.h"
#include "host/play/canvas.h"
#include "host/play/sdl_handles.h"
#include "host/visual/loaded_visualiser.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TREVO_BENCH_X86 1
#endif

namespace {

using trevo::Size;

std::vector<std::uint32_t> frame(Size size)
{
  // Light left by earlier frames: every channel value, so the fade has
  // work in every lane.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 0x010203u) & 0x00FFFFFFu;
  return pixels;
}

// Music-like sound for each of 32 frames: a chord that swells.
struct Sound {
  std::vector<std::vector<float>> left, right;
  Sound() : left(32), right(32)
  {
    for (std::size_t f = 0; f < left.size(); ++f) {
      left[f].resize(trevo::kRecordSamples);
      right[f].resize(trevo::kRecordSamples);
      for (std::size_t i = 0; i < trevo::kRecordSamples; ++i) {
        const double t = static_cast<double>(f * 1470 + i) / 44100;
        const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
        left[f][i] =
            static_cast<float>(swell * (0.4 * std::sin(2 * M_PI * 110 * t) + 0.2 * std::sin(2 * M_PI * 660 * t)));
        right[f][i] = static_cast<float>(swell * 0.4 * std::sin(2 * M_PI * 165 * t));
      }
    }
  }
};

std::vector<AudioFrame> records(const Sound& sound)
{
  trevo::AudioRecordBuilder builder;
  std::vector<AudioFrame> out(sound.left.size());
  for (std::size_t f = 0; f < out.size(); ++f) builder.build(sound.left[f], sound.right[f], 1, out[f]);
  return out;
}

// The floor for the fade: the same loads and stores in the widest lanes the
// processor has, and a mask where the fade multiplies.
#if TREVO_BENCH_X86
__attribute__((target("avx2"))) void maskAvx2(std::vector<std::uint32_t>& pixels)
{
  const __m256i light = _mm256_set1_epi32(0x00FFFFFF);
  std::size_t i = 0;
  for (; i + 16 <= pixels.size(); i += 16) {
    auto* at = reinterpret_cast<__m256i*>(pixels.data() + i);
    const __m256i a = _mm256_loadu_si256(at);
    const __m256i b = _mm256_loadu_si256(at + 1);
    _mm256_storeu_si256(at, _mm256_and_si256(a, light));
    _mm256_storeu_si256(at + 1, _mm256_and_si256(b, light));
  }
  for (; i < pixels.size(); ++i) pixels[i] &= 0x00FFFFFFu;
}

__attribute__((target("avx512f,avx512bw"))) void maskAvx512(std::vector<std::uint32_t>& pixels)
{
  const __m512i light = _mm512_set1_epi32(0x00FFFFFF);
  std::size_t i = 0;
  for (; i + 32 <= pixels.size(); i += 32) {
    auto* at = reinterpret_cast<__m512i*>(pixels.data() + i);
    const __m512i a = _mm512_loadu_si512(at);
    const __m512i b = _mm512_loadu_si512(at + 1);
    _mm512_storeu_si512(at, _mm512_and_si512(a, light));
    _mm512_storeu_si512(at + 1, _mm512_and_si512(b, light));
  }
  for (; i < pixels.size(); ++i) pixels[i] &= 0x00FFFFFFu;
}
#endif

void passOnce(std::vector<std::uint32_t>& pixels, trevo::SimdPath lanes)
{
#if TREVO_BENCH_X86
  if (lanes == trevo::SimdPath::Avx512) return maskAvx512(pixels);
  if (lanes == trevo::SimdPath::Avx2) return maskAvx2(pixels);
#endif
  (void)lanes;
  for (auto& p : pixels) p &= 0x00FFFFFFu;
}

// lanes: Avx512, Avx2, or anything else for the loop as compiled.
void pass(benchmark::State& state, Size size, trevo::SimdPath lanes)
{
  auto pixels = frame(size);
  for (auto _ : state) {
    passOnce(pixels, lanes);
    benchmark::ClobberMemory();
  }
}

// The pass and the fade (on the fastest path) one after the other over the
// same frame, timed each: on a shared machine the memory's speed drifts
// from one benchmark to the next, and their ratio within one iteration
// drifts far less. Reports the fade's time, and the median ratio as the
// counter fade/pass.
void fadeOverPass(benchmark::State& state, Size size)
{
  using Clock = std::chrono::steady_clock;
  auto pixels = frame(size);
  const trevo::SimdPath lanes = trevo::fastestSimdPath();
  const std::uint32_t factor = trevo::fadeFactor(0.9f);
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto start = Clock::now();
    passOnce(pixels, lanes);
    benchmark::ClobberMemory();
    const auto passed = Clock::now();
    trevo::fadePixels(pixels.data(), size.width, size.height, size.width, factor);
    benchmark::ClobberMemory();
    const auto faded = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(faded - passed).count());
    ratios.push_back(std::chrono::duration<double>(faded - passed) / (passed - start));
    if (ratios.size() % 64 == 0) pixels = frame(size);  // light again, as in fade
  }
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) state.counters["fade/pass"] = ratios[ratios.size() / 2];
  state.SetLabel(std::string(trevo::simdPathName(trevo::fastestSimdPath())));
}

void clear(benchmark::State& state, Size size)
{
  auto pixels = frame(size);
  for (auto _ : state) {
    trevo::clearPixels(pixels.data(), size.width, size.height, size.width);
    benchmark::ClobberMemory();
  }
}

void fade(benchmark::State& state, Size size, trevo::SimdPath path)
{
  auto pixels = frame(size);
  const std::uint32_t factor = trevo::fadeFactor(0.9f);
  const trevo::PixelKernels kernels = trevo::pixelKernelsFor(path);
  std::size_t n = 0;
  for (auto _ : state) {
    trevo::fadePixels(pixels.data(), size.width, size.height, size.width, factor, kernels);
    benchmark::ClobberMemory();
    // Light again now and then, so that the frame never fades to black
    // (the cost is the same, but a black frame is no frame of trails).
    if (++n % 64 == 0) {
      state.PauseTiming();
      pixels = frame(size);
      state.ResumeTiming();
    }
  }
}

void record(benchmark::State& state)
{
  const Sound sound;
  trevo::AudioRecordBuilder builder;
  AudioFrame out{};
  std::size_t n = 0;
  for (auto _ : state) {
    const std::size_t f = n++ % sound.left.size();
    builder.build(sound.left[f], sound.right[f], 1, out);
    benchmark::DoNotOptimize(out);
  }
}

void module(benchmark::State& state, Size size)
{
  const trevo::LoadedModule loaded(TREVO_MODULE_FILE);
  loaded.init();
  const std::vector<AudioFrame> audio = records(Sound());
  auto pixels = frame(size);
  std::size_t n = 0;
  for (auto _ : state) {
    // On black, as after a clear: what the module costs by itself.
    state.PauseTiming();
    trevo::clearPixels(pixels.data(), size.width, size.height, size.width);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        loaded.render(pixels.data(), size.width, size.height, size.width, audio[n++ % audio.size()]));
    benchmark::ClobberMemory();
  }
}

// A hidden window of the frame's size and its renderer, without vsync:
// time the work, not the display.
struct Screen {
  explicit Screen(Size size)
  {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) trevo::sdl::fail("video");
    window.reset(SDL_CreateWindow("live frame", 0, 0, size.width, size.height, SDL_WINDOW_HIDDEN));
    if (!window) trevo::sdl::fail("window");
    renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
    if (!renderer) trevo::sdl::fail("renderer");
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    label = std::string(SDL_GetCurrentVideoDriver()) + ", " + info.name;
  }
  ~Screen()
  {
    renderer.reset();
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  trevo::sdl::Window window;
  trevo::sdl::Renderer renderer;
  std::string label;
};

void upload(benchmark::State& state, Size size)
{
  Screen screen(size);
  trevo::Canvas canvas(trevo::Canvas::HandOver::Copy);
  canvas.fit(screen.renderer.get(), 1);
  for (auto _ : state) {
    canvas.upload();
    benchmark::ClobberMemory();
  }
  state.SetLabel(screen.label);
}

void draw(benchmark::State& state, Size size)
{
  Screen screen(size);
  trevo::Canvas canvas;
  canvas.fit(screen.renderer.get(), 1);
  for (auto _ : state) {
    canvas.draw(screen.renderer.get());
    SDL_RenderPresent(screen.renderer.get());
  }
  state.SetLabel(screen.label);
}

// What trevo play does for a frame with trails before the draw.
void frameWithTrails(benchmark::State& state, Size size, trevo::Canvas::HandOver handOver)
{
  Screen screen(size);
  trevo::Canvas canvas(handOver);
  canvas.fit(screen.renderer.get(), 1);
  if (canvas.width() != size.width || canvas.height() != size.height) {
    state.SkipWithError("the window is not of the frame's size");
    return;
  }
  trevo::VisualiserSettings settings;
  settings.trails = 0.9f;
  trevo::LoadedVisualiser visualiser({TREVO_MODULE_FILE}, settings);
  const Sound sound;
  std::size_t n = 0;
  for (auto _ : state) {
    const std::size_t f = n++ % sound.left.size();
    const trevo::Canvas::Frame pixels = canvas.frame();
    visualiser.render(pixels.pixels, pixels.width, pixels.height, pixels.pitch, sound.left[f], sound.right[f]);
    canvas.upload();
    benchmark::ClobberMemory();
  }
  state.SetLabel(screen.label +
                 (canvas.handOver() == trevo::Canvas::HandOver::Unlock ? ", in the texture" : ", copied in"));
}

std::string sizeName(Size size)
{
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The part of a benchmark's name that says the size.
std::string sizeSuffix(Size size)
{
  std::string s = "/";
  s += sizeName(size);
  return s;
}

// Keeps the console's output and takes the median real time of each
// benchmark, in microseconds.
class Medians : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs) {
      const double us = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = us;
        for (const auto& [key, counter] : run.counters) medians_[name + " " + key] = counter.value;
      } else if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        rounds_[name].push_back(us);
        for (const auto& [key, counter] : run.counters) rounds_[name + " " + key].push_back(counter.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median time, or that of the only round; negative when the
  // benchmark did not run. "NAME COUNTER" gives a counter's median.
  double of(const std::string& name) const
  {
    if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
    const auto r = rounds_.find(name);
    if (r == rounds_.end() || r->second.empty()) return -1;
    std::vector<double> v = r->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> rounds_;
};

void printTable(const Medians& m, const std::vector<Size>& sizes, const std::vector<trevo::SimdPath>& paths)
{
  std::printf("\nMedians, us (%d processors):\n", trevo::usableCpuCount());
  for (const Size size : sizes) {
    const std::string s = sizeSuffix(size);
    // The floor: the fastest pass.
    double floor = -1;
    for (const trevo::SimdPath lanes : paths) {
      const double us = m.of("pass/" + std::string(trevo::simdPathName(lanes)) + s);
      if (us > 0 && (floor < 0 || us < floor)) floor = us;
    }
    std::printf("\n%s\n", sizeName(size).c_str());
    const auto line = [&](const std::string& what, double us, const std::string& note = {}) {
      if (us < 0) return;
      std::printf("  %-44s %9.0f%s\n", what.c_str(), us, note.c_str());
    };
    for (const trevo::SimdPath lanes : paths) {
      if (lanes == trevo::SimdPath::Reference) continue;
      line("one read-and-write pass, " +
               std::string(lanes == trevo::SimdPath::Sse2 ? "as compiled" : trevo::simdPathName(lanes)),
           m.of("pass/" + std::string(trevo::simdPathName(lanes)) + s));
    }
    if (const double ratio = m.of("fade over pass" + s + " fade/pass"); ratio > 0) {
      char note[64];
      std::snprintf(note, sizeof note, "   %.2fx the pass before it", ratio);
      line("fade, " + std::string(trevo::simdPathName(trevo::fastestSimdPath())) + ", interleaved with a pass",
           m.of("fade over pass" + s), note);
    }
    line("clear", m.of("clear" + s));
    for (const trevo::SimdPath path : paths) {
      const double us = m.of("fade/" + std::string(trevo::simdPathName(path)) + s);
      char note[64] = "";
      if (floor > 0) std::snprintf(note, sizeof note, "   %.2fx the fastest pass", us / floor);
      line("fade, " + std::string(trevo::simdPathName(path)), us, note);
    }
    line("record", m.of("record"));
    line("module", m.of("module" + s));
    line("upload (SDL_UpdateTexture)", m.of("upload" + s));
    line("draw (SDL_RenderCopy and present)", m.of("draw" + s));
    for (const char* handOver : {"copied in", "in the texture"}) {
      const double us = m.of(std::string("frame with trails, ") + handOver + s);
      char note[64];
      std::snprintf(note, sizeof note, "   with the draw %.0f of 16667", us + m.of("draw" + s));
      line(std::string("frame with trails, ") + handOver, us, note);
    }
  }
}

}  // namespace

int main(int argc, char** argv)
{
  std::vector<Size> sizes;
  std::vector<char*> rest{argv[0]};
  bool repetitions = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--size" && i + 1 < argc) {
        sizes.push_back(trevo::parseSize(argv[++i]));
      } else if (arg.rfind("--size=", 0) == 0) {
        sizes.push_back(trevo::parseSize(arg.substr(7)));
      } else {
        repetitions = repetitions || arg.rfind("--benchmark_repetitions", 0) == 0;
        rest.push_back(argv[i]);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live_frame_bench: %s\n", e.what());
    return 2;
  }
  if (sizes.empty()) sizes = {{1920, 1080}, {3840, 2160}};
  std::string rounds = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  if (!repetitions) {
    rest.push_back(rounds.data());
    rest.push_back(aggregates.data());
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

  std::vector<trevo::SimdPath> paths;
  for (const auto path :
       {trevo::SimdPath::Reference, trevo::SimdPath::Sse2, trevo::SimdPath::Avx2, trevo::SimdPath::Avx512})
    if (trevo::simdPathRuns(path)) paths.push_back(path);

  const auto us = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->MinTime(0.2); };
  us(benchmark::RegisterBenchmark("record", record));
  for (const Size size : sizes) {
    const std::string s = sizeSuffix(size);
    for (const auto lanes : paths) {
      if (lanes == trevo::SimdPath::Reference) continue;
      us(benchmark::RegisterBenchmark(("pass/" + std::string(trevo::simdPathName(lanes)) + s).c_str(), pass, size,
                                      lanes));
    }
    us(benchmark::RegisterBenchmark(("fade over pass" + s).c_str(), fadeOverPass, size)->UseManualTime());
    us(benchmark::RegisterBenchmark(("clear" + s).c_str(), clear, size));
    for (const auto path : paths)
      us(benchmark::RegisterBenchmark(("fade/" + std::string(trevo::simdPathName(path)) + s).c_str(), fade, size,
                                      path));
    us(benchmark::RegisterBenchmark(("module" + s).c_str(), module, size));
    us(benchmark::RegisterBenchmark(("upload" + s).c_str(), upload, size));
    us(benchmark::RegisterBenchmark(("draw" + s).c_str(), draw, size));
    us(benchmark::RegisterBenchmark(("frame with trails, copied in" + s).c_str(), frameWithTrails, size,
                                    trevo::Canvas::HandOver::Copy));
    us(benchmark::RegisterBenchmark(("frame with trails, in the texture" + s).c_str(), frameWithTrails, size,
                                    trevo::Canvas::HandOver::Unlock));
  }
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  benchmark::Shutdown();
  printTable(medians, sizes, paths);
  return 0;
}
