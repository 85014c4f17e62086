// The audio record of a frame: 8-bit waveform and a 0..127 spectrum on a
// -60..0 dB scale.
#include "host/audio/audio_record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "host/audio/real_fft.h"

namespace trevo {
namespace {

constexpr int kBands = 256;
// The spectrum's scale: 0 at kFloorDb and below, 127 at full scale.
constexpr double kFloorDb = -60.0;
static_assert(kRecordSamples == kFftSize);

// A sample as the module sees it before it becomes 8 bits: scaled, held to
// [-1, 1]; a NaN from a broken file counts as silence.
float conditioned(float x, float gain)
{
  const float v = gain * x;
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

// How much of each frame's figures the followed offset takes in: over
// about 16 frames, half a second at 30 frames a second.
constexpr double kFollow = 1.0 / 16;

// A channel's offset as followed over the frames: its mean, and the rms of
// what moves about that mean.
struct Offset {
  double mean = 0;
  double spread = 0;
  bool seen = false;

  void update(std::span<const float> samples)
  {
    double sum = 0;
    std::size_t n = 0;
    for (const float x : samples) {
      if (std::isnan(x)) continue;
      sum += x;
      ++n;
    }
    if (n == 0) return;
    const double meanNow = sum / static_cast<double>(n);
    double square = 0;
    for (const float x : samples) {
      if (!std::isnan(x)) square += (x - meanNow) * (x - meanNow);
    }
    const double spreadNow = std::sqrt(square / static_cast<double>(n));
    // The first frame counts whole, so that an offset from the start is
    // taken off from the first frame on.
    if (!seen) {
      mean = meanNow;
      spread = spreadNow;
      seen = true;
      return;
    }
    mean += (meanNow - mean) * kFollow;
    spread += (spreadNow - spread) * kFollow;
  }

  float removed() const
  {
    const double size = std::abs(mean);
    return size >= AudioRecordBuilder::kWorthRemoving && size > spread ? static_cast<float>(mean) : 0.0f;
  }
};

}  // namespace

struct AudioRecordBuilder::Impl {
  bool removeOffset = true;
  Offset offsets[2];
  RealFft spectrum;
  std::array<float, kFftBins> re{};
  std::array<float, kFftBins> im{};
  std::array<float, kRecordSamples> window{};
  // Power, as a fraction of a full-scale sine's, at which each band value
  // from 1 to 127 begins: the band is the count of thresholds it reaches.
  std::array<float, 127> thresholds{};

  Impl()
  {
    // Periodic Hann: its coefficients sum to exactly kRecordSamples / 2.
    for (int i = 0; i < kRecordSamples; ++i)
      window[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kRecordSamples));
    // value = round((dB - floor) / -floor * 127), so value v starts at
    // dB = floor * (1 - (v - 0.5) / 127).
    for (int v = 1; v <= 127; ++v) {
      const double db = kFloorDb * (1.0 - (v - 0.5) / 127.0);
      thresholds[static_cast<std::size_t>(v - 1)] = static_cast<float>(std::pow(10.0, db / 10.0));
    }
  }

  void channel(std::span<const float> source, float gain, float offset, std::int8_t (&samples)[kRecordSamples],
               std::int8_t (&bands)[kBands])
  {
    float* in = spectrum.input();
    const std::size_t size = std::min(source.size(), static_cast<std::size_t>(kRecordSamples));
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRecordSamples); ++i) {
      // Without an offset the sample goes in exactly as it is.
      const float x = i < size ? conditioned(offset != 0.0f ? source[i] - offset : source[i], gain) : 0.0f;
      samples[i] = static_cast<std::int8_t>(std::lround(x * 127.0f));
      in[i] = x * window[i];
    }
    spectrum.transform(re.data(), im.data());
    // A sine of amplitude A centred on bin k gives |X[k]| = A * sum(w) / 2 =
    // A * kRecordSamples / 4; DC of level A gives A * kRecordSamples / 2.
    // Both scale to A.
    for (std::size_t k = 0; k < static_cast<std::size_t>(kBands); ++k) {
      const float scale = k == 0 ? 2.0f / kRecordSamples : 4.0f / kRecordSamples;
      const float r = re[k] * scale;
      const float i = im[k] * scale;
      const float power = r * r + i * i;
      const auto reached = std::upper_bound(thresholds.begin(), thresholds.end(), power) - thresholds.begin();
      bands[k] = static_cast<std::int8_t>(reached);
    }
  }
};

AudioRecordBuilder::AudioRecordBuilder(OffsetRemoval removal) : impl_(std::make_unique<Impl>())
{
  impl_->removeOffset = removal == OffsetRemoval::On;
}
AudioRecordBuilder::~AudioRecordBuilder() = default;

void AudioRecordBuilder::build(std::span<const float> left, std::span<const float> right, float gain, AudioFrame& out)
{
  out.header = 0;
  const std::span<const float> channels[2] = {left, right};
  for (int c = 0; c < 2; ++c) {
    Offset& offset = impl_->offsets[c];
    if (impl_->removeOffset)
      offset.update(channels[c].first(std::min(channels[c].size(), static_cast<std::size_t>(kRecordSamples))));
    impl_->channel(channels[c], gain, offset.removed(), out.samples[c], out.bands[c]);
  }
}

float AudioRecordBuilder::offsetRemoved(int channel) const noexcept
{
  return impl_->offsets[channel == 0 ? 0 : 1].removed();
}

}  // namespace trevo
