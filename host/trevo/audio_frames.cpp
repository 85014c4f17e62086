// Frame timing in exact integers, and the audio record of a frame: 8-bit
// waveform and a 0..127 spectrum on a -60..0 dB scale.
#include "host/trevo/audio_frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

#include <fftw3.h>

namespace trevo {
namespace {

constexpr int kWindow = 512;
constexpr int kBands = 256;
// The spectrum's scale: 0 at kFloorDb and below, 127 at full scale.
constexpr double kFloorDb = -60.0;

// Products of a frame, a rate and 44,100 are formed in 128 bits, so no frame
// rate overflows them.
__extension__ using Wide = __int128;

// Quotient rounded toward minus infinity, for a positive divisor.
std::int64_t floorDiv(Wide a, Wide b) {
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<std::int64_t>(q);
}

// FFTW's planner is not thread safe; builders on several threads share it.
std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

struct FftwFree {
  void operator()(void* p) const noexcept { fftwf_free(p); }
};

// A sample as the module sees it before it becomes 8 bits: scaled, held to
// [-1, 1]; a NaN from a broken file counts as silence.
float conditioned(float x, float gain) {
  const float v = gain * x;
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

}  // namespace

std::int64_t frameStartSample(std::int64_t frame, FrameRate rate) {
  return floorDiv(static_cast<Wide>(frame) * rate.den * kWorkingRate, rate.num);
}

std::int64_t frameCount(std::int64_t sampleCount, FrameRate rate) {
  const Wide d = static_cast<Wide>(rate.den) * kWorkingRate;
  return -floorDiv(-static_cast<Wide>(sampleCount) * rate.num, d);
}

struct AudioFrameBuilder::Impl {
  std::unique_ptr<float, FftwFree> input{fftwf_alloc_real(kWindow)};
  std::unique_ptr<fftwf_complex, FftwFree> spectrum{fftwf_alloc_complex(kWindow / 2 + 1)};
  fftwf_plan plan = nullptr;
  std::array<float, kWindow> window{};
  // Power, as a fraction of a full-scale sine's, at which each band value
  // from 1 to 127 begins: the band is the count of thresholds it reaches.
  std::array<float, 127> thresholds{};

  Impl() {
    if (!input || !spectrum) throw std::bad_alloc();
    {
      std::lock_guard lock(plannerMutex());
      plan = fftwf_plan_dft_r2c_1d(kWindow, input.get(), spectrum.get(), FFTW_ESTIMATE);
    }
    if (plan == nullptr) throw std::bad_alloc();
    // Periodic Hann: its coefficients sum to exactly kWindow / 2.
    for (int i = 0; i < kWindow; ++i)
      window[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kWindow));
    // value = round((dB - floor) / -floor * 127), so value v starts at
    // dB = floor * (1 - (v - 0.5) / 127).
    for (int v = 1; v <= 127; ++v) {
      const double db = kFloorDb * (1.0 - (v - 0.5) / 127.0);
      thresholds[static_cast<std::size_t>(v - 1)] = static_cast<float>(std::pow(10.0, db / 10.0));
    }
  }

  ~Impl() {
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(plan);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void channel(const std::vector<float>& source, std::int64_t start, float gain,
               std::int8_t (&samples)[kWindow], std::int8_t (&bands)[kBands]) {
    float* in = input.get();
    const auto size = static_cast<std::int64_t>(source.size());
    for (int i = 0; i < kWindow; ++i) {
      const std::int64_t at = start + i;
      const float x = at >= 0 && at < size ? conditioned(source[static_cast<std::size_t>(at)], gain) : 0.0f;
      samples[i] = static_cast<std::int8_t>(std::lround(x * 127.0f));
      in[i] = x * window[static_cast<std::size_t>(i)];
    }
    fftwf_execute(plan);
    // A sine of amplitude A centred on bin k gives |X[k]| = A * sum(w) / 2 =
    // A * kWindow / 4; DC of level A gives A * kWindow / 2. Both scale to A.
    const fftwf_complex* x = spectrum.get();
    for (int k = 0; k < kBands; ++k) {
      const float scale = k == 0 ? 2.0f / kWindow : 4.0f / kWindow;
      const float re = x[k][0] * scale;
      const float im = x[k][1] * scale;
      const float power = re * re + im * im;
      const auto reached = std::upper_bound(thresholds.begin(), thresholds.end(), power) - thresholds.begin();
      bands[k] = static_cast<std::int8_t>(reached);
    }
  }
};

AudioFrameBuilder::AudioFrameBuilder() : impl_(std::make_unique<Impl>()) {}
AudioFrameBuilder::~AudioFrameBuilder() = default;

void AudioFrameBuilder::build(const AudioTrack& track, std::int64_t startSample, float gain,
                              AudioFrame& out) {
  out.header = 0;
  impl_->channel(track.left, startSample, gain, out.samples[0], out.bands[0]);
  impl_->channel(track.right, startSample, gain, out.samples[1], out.bands[1]);
}

}  // namespace trevo
