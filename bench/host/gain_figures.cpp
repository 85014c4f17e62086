// The radius factor as the module computes it, its spread and correlation
// with loudness, and the generated signals behind the gain figures.
#include "bench/host/gain_figures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <numeric>

#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "host/audio/loudness.h"
#include "module/render.h"
#include "module/scene.h"

namespace trevo::figures {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSwell = 0.025f;  // the module's radius growth per unit of level, a float

// Deterministic noise in [-1, 1].
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double next()
  {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

AudioTrack silentTrack(double seconds)
{
  AudioTrack track;
  const auto n = static_cast<std::size_t>(seconds * kWorkingRate);
  track.left.assign(n, 0.0f);
  track.right.assign(n, 0.0f);
  return track;
}

void normalisePeak(std::vector<double>& left, std::vector<double>& right, double peak, AudioTrack& out)
{
  double most = 0;
  for (std::size_t i = 0; i < left.size(); ++i) most = std::max({most, std::fabs(left[i]), std::fabs(right[i])});
  const double scale = most > 0 ? peak / most : 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    out.left[i] = static_cast<float>(left[i] * scale);
    out.right[i] = static_cast<float>(right[i] * scale);
  }
}

}  // namespace

std::vector<AudioFrame> buildRecords(const AudioTrack& track, FrameRate rate, GainMode gain)
{
  AudioRecordBuilder builder;
  FrameGain frameGain(gain, trackGainInMemory(gain, track.left, track.right), rate.seconds());
  std::vector<AudioFrame> records(static_cast<std::size_t>(frameCount(track.sampleCount(), rate)));
  for (std::size_t n = 0; n < records.size(); ++n) {
    const std::int64_t from = frameStartSample(static_cast<std::int64_t>(n), rate);
    const auto left = recordSamples(track.left, from), right = recordSamples(track.right, from);
    builder.build(left, right, frameGain.next(left, right), records[n]);
  }
  return records;
}

std::vector<double> radiusFactors(std::span<const AudioFrame> records)
{
  SceneInit();
  std::vector<double> factors;
  factors.reserve(records.size());
  std::uint32_t pixel = 0;  // a 0 x 0 target: the scene advances, nothing is drawn
  for (const AudioFrame& record : records) {
    SceneRender(&pixel, 0, 0, 0, &record);
    factors.push_back(static_cast<double>(scene.level) * kSwell + 1.0);
  }
  return factors;
}

Spread spreadOf(std::vector<double> values)
{
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    return values[static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)))];
  };
  return Spread{at(0.1), at(0.5), at(0.9), values.back()};
}

std::vector<double> meanPerSecond(std::span<const double> perFrame, FrameRate rate, std::int64_t sampleCount)
{
  std::vector<double> sums(static_cast<std::size_t>(sampleCount / kWorkingRate), 0.0);
  std::vector<int> counts(sums.size(), 0);
  for (std::size_t n = 0; n < perFrame.size(); ++n) {
    const auto second = static_cast<std::size_t>(frameStartSample(static_cast<std::int64_t>(n), rate) / kWorkingRate);
    if (second >= sums.size()) break;
    sums[second] += perFrame[n];
    ++counts[second];
  }
  for (std::size_t s = 0; s < sums.size(); ++s) sums[s] /= std::max(counts[s], 1);
  return sums;
}

std::vector<double> loudnessPerSecond(const AudioTrack& track)
{
  std::vector<double> loudness;
  for (std::int64_t s = 0; (s + 1) * kWorkingRate <= track.sampleCount(); ++s) {
    double sum = 0;
    for (std::int64_t i = s * kWorkingRate; i < (s + 1) * kWorkingRate; ++i) {
      const double l = track.left[static_cast<std::size_t>(i)], r = track.right[static_cast<std::size_t>(i)];
      sum += l * l + r * r;
    }
    const double rms = std::sqrt(sum / (2.0 * kWorkingRate));
    loudness.push_back(rms > 1e-6 ? 20 * std::log10(rms) : -120.0);
  }
  return loudness;
}

double correlation(std::span<const double> a, std::span<const double> b)
{
  const std::size_t n = std::min(a.size(), b.size());
  if (n < 2) return 0;
  const double ma =
      std::accumulate(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / static_cast<double>(n);
  const double mb =
      std::accumulate(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

AudioTrack scaled(const AudioTrack& track, double db)
{
  const double factor = std::pow(10.0, db / 20);
  AudioTrack out = track;
  for (auto* channel : {&out.left, &out.right})
    for (float& s : *channel) s = static_cast<float>(std::clamp(s * factor, -1.0, 1.0));
  return out;
}

AudioTrack generatedBeat()
{
  constexpr double kSeconds = 30, kBeat = 0.5;  // 120 BPM
  AudioTrack track = silentTrack(kSeconds);
  const std::size_t n = track.left.size();
  std::vector<double> left(n, 0.0), right(n, 0.0);
  Noise noise(17);
  const double bassNotes[] = {55.0, 43.65, 65.41, 49.0};  // A F C G, one per bar
  double kickPhase = 0, previousNoise = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kWorkingRate;
    const double inBeat = std::fmod(t, kBeat);
    // The song's shape: full, a breakdown of pad alone, full again, a fade.
    const bool breakdown = t >= 8 && t < 12;
    const double fade = t < 24 ? 1.0 : std::max(0.0, (kSeconds - t) / (kSeconds - 24));
    // Kick: a falling sine on every beat.
    const double kickHz = 50 + 110 * std::exp(-inBeat / 0.03);
    kickPhase += 2 * kPi * kickHz / kWorkingRate;
    const double kick = breakdown ? 0.0 : std::sin(kickPhase) * std::exp(-inBeat / 0.18);
    // Bass: eighth notes of the bar's root, a few harmonics.
    const double hz = bassNotes[static_cast<int>(t / (4 * kBeat)) % 4];
    const double inEighth = std::fmod(t, kBeat / 2);
    double bass = 0;
    for (int h = 1; h <= 4; ++h) bass += std::sin(2 * kPi * hz * h * t) / h;
    bass *= breakdown ? 0.0 : 0.35 * std::exp(-inEighth / 0.15);
    // Hats: high-passed noise on the off-beats.
    const double white = noise.next();
    const double hat = (white - previousNoise) * std::exp(-std::fmod(t + kBeat / 2, kBeat) / 0.02) * 0.15;
    previousNoise = white;
    // Pad: a soft chord throughout.
    const double pad =
        0.08 * (std::sin(2 * kPi * 220 * t) + std::sin(2 * kPi * 261.6 * t) + std::sin(2 * kPi * 329.6 * t));
    left[i] = fade * (kick + bass + 0.8 * hat + pad);
    right[i] = fade * (kick + bass + 1.2 * hat + pad * 0.9);
  }
  normalisePeak(left, right, 0.9, track);
  return track;
}

AudioTrack generatedPad()
{
  constexpr double kSeconds = 30;
  AudioTrack track = silentTrack(kSeconds);
  const std::size_t n = track.left.size();
  std::vector<double> left(n, 0.0), right(n, 0.0);
  const double chord[] = {110.0, 130.8, 164.8, 220.0};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kWorkingRate;
    const double swell = 0.55 + 0.45 * std::sin(2 * kPi * t / 7.5);
    double pad = 0;
    for (const double hz : chord) pad += std::sin(2 * kPi * hz * t + hz);
    const double inPulse = std::fmod(t, 1.0);
    const double pulse = std::sin(2 * kPi * 60 * t) * std::exp(-inPulse / 0.2);
    left[i] = swell * pad * 0.25 + 0.5 * pulse;
    right[i] = swell * pad * 0.22 + 0.5 * pulse;
  }
  normalisePeak(left, right, 0.025, track);
  return track;
}

void writeWav(const std::filesystem::path& file, const AudioTrack& track)
{
  std::ofstream out(file, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(track.left.size() * 8);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(kWorkingRate);
  u32(kWorkingRate * 8);
  u16(8);
  u16(32);
  out.write("data", 4);
  u32(bytes);
  for (std::size_t i = 0; i < track.left.size(); ++i) {
    out.write(reinterpret_cast<const char*>(&track.left[i]), 4);
    out.write(reinterpret_cast<const char*>(&track.right[i]), 4);
  }
}

}  // namespace trevo::figures
