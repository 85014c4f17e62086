// The BS.1770 loudness meter behind the track gain.
#include "host/audio/loudness.h"

#include <cmath>
#include <numbers>

#include "host/audio/auto_gain.h"
#include "host/common/frame_timing.h"

namespace trevo {
namespace {

constexpr std::int64_t kStep = kWorkingRate / 10;  // 100 ms: blocks overlap by 75 %
constexpr double kAbsoluteGate = -70.0;            // LUFS
constexpr double kRelativeGate = -10.0;            // LU below the mean of the blocks above the absolute gate

double lufs(double meanSquare)
{
  return -0.691 + 10 * std::log10(meanSquare);
}

// The K-weighting's two stages at the working rate, from the analogue
// prototypes that BS.1770 states at 48 kHz: a high shelf of about +4 dB
// above 1.7 kHz (the head), then a high pass at 38 Hz.
void kWeighting(double rate, auto& shelf, auto& highPass)
{
  {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    shelf.b0 = (vh + vb * k / q + k * k) / a0;
    shelf.b1 = 2 * (k * k - vh) / a0;
    shelf.b2 = (vh - vb * k / q + k * k) / a0;
    shelf.a1 = 2 * (k * k - 1) / a0;
    shelf.a2 = (1 - k / q + k * k) / a0;
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double a0 = 1 + k / q + k * k;
    highPass.b0 = 1;
    highPass.b1 = -2;
    highPass.b2 = 1;
    highPass.a1 = 2 * (k * k - 1) / a0;
    highPass.a2 = (1 - k / q + k * k) / a0;
  }
}

double held(float s)
{
  return std::isfinite(s) ? static_cast<double>(s) : 0.0;
}

}  // namespace

LoudnessMeter::LoudnessMeter()
{
  for (Channel& c : channels_) kWeighting(kWorkingRate, c.shelf, c.highPass);
}

void LoudnessMeter::add(std::span<const float> left, std::span<const float> right)
{
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double l = channels_[0].highPass.run(channels_[0].shelf.run(held(left[i])));
    const double r = channels_[1].highPass.run(channels_[1].shelf.run(held(right[i])));
    stepSum_ += l * l + r * r;
    if (++inStep_ < kStep) continue;
    steps_.push_back(stepSum_ / static_cast<double>(kStep));
    stepSum_ = 0;
    inStep_ = 0;
    if (steps_.size() < 4) continue;
    const std::size_t last = steps_.size();
    const double block = (steps_[last - 1] + steps_[last - 2] + steps_[last - 3] + steps_[last - 4]) / 4;
    if (block > 0 && lufs(block) > kAbsoluteGate) blocks_.push_back(block);
  }
  samples_ += static_cast<std::int64_t>(n);
  // Only the last three steps are read again.
  if (steps_.size() > 1024) steps_.erase(steps_.begin(), steps_.end() - 3);
}

std::optional<double> LoudnessMeter::integrated() const
{
  if (blocks_.empty()) return std::nullopt;
  double sum = 0;
  for (const double b : blocks_) sum += b;
  const double gate = lufs(sum / static_cast<double>(blocks_.size())) + kRelativeGate;
  double kept = 0;
  std::size_t count = 0;
  for (const double b : blocks_) {
    if (lufs(b) > gate) {
      kept += b;
      ++count;
    }
  }
  // The mean itself passes its own relative gate, so count is never 0.
  return lufs(kept / static_cast<double>(count));
}

std::optional<double> integratedLoudness(std::span<const float> left, std::span<const float> right)
{
  LoudnessMeter meter;
  meter.add(left, right);
  return meter.integrated();
}

std::optional<float> trackGainInMemory(const GainMode& mode, std::span<const float> left, std::span<const float> right)
{
  if (!mode.wantsTrack()) return std::nullopt;
  return trackGainFor(integratedLoudness(left, right));
}

}  // namespace trevo
