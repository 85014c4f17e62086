// What the text costs per frame at 1920 x 1080: blended over its box, the
// whole composition, and drawing a text again when a track changes. (The
// light's add onto the picture, on each path: pixels_bench.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/layers/frame_layers.h"
#include "host/text/text_layer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

std::vector<std::uint32_t> randomFrame(unsigned seed)
{
  std::mt19937 random(seed);
  std::vector<std::uint32_t> frame(kPixels);
  for (auto& p : frame) p = static_cast<std::uint32_t>(random()) & 0xFFFFFFu;
  return frame;
}

void BM_TextOverItsBox(benchmark::State& state)
{
  trevo::TextLayer text(kWidth, kHeight, {});
  text.setText("The Spiral Arms – Am F C G");
  auto frame = randomFrame(3);
  for (auto _ : state) {
    text.drawOver(frame.data(), kWidth);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["box_pixels"] = static_cast<double>(text.box().width) * text.box().height;
}
BENCHMARK(BM_TextOverItsBox)->Unit(benchmark::kMicrosecond);

void BM_TextDrawnAgain(benchmark::State& state)
{
  trevo::TextLayer text(kWidth, kHeight, {});
  int n = 0;
  for (auto _ : state) text.setText(n++ % 2 ? "The Spiral Arms – Am F C G" : "The Spiral Arms – G C F Am");
}
BENCHMARK(BM_TextDrawnAgain)->Unit(benchmark::kMillisecond);

void BM_ComposeTextOnly(benchmark::State& state)
{
  trevo::LayerOptions options;
  options.text = "{artist} – {title}";
  trevo::FrameLayers layers(options, kWidth, kHeight, std::nullopt);
  layers.setTags({{"artist", "The Spiral Arms"}, {"title", "Am F C G"}});
  const auto light = randomFrame(4);
  for (auto _ : state) benchmark::DoNotOptimize(layers.compose(light.data(), kWidth));
}
BENCHMARK(BM_ComposeTextOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
