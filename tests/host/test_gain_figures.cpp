// What the track gain and the follower do to the picture, measured as the
// module's own radius factor: songs drive it alike whatever their level, it
// still follows their loudness, and a beat still shows as pulses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "bench/host/gain_figures.h"
#include "host/audio/demo_track.h"

namespace {

namespace figures = trevo::figures;
constexpr trevo::FrameRate kRate{30, 1};

struct Figures {
  figures::Spread spread;
  double correlation = 0;
};

Figures measure(const trevo::AudioTrack& track, trevo::GainMode gain)
{
  const auto factors = figures::radiusFactors(figures::buildRecords(track, kRate, gain));
  const auto perSecond = figures::meanPerSecond(factors, kRate, track.sampleCount());
  return {figures::spreadOf(factors), figures::correlation(perSecond, figures::loudnessPerSecond(track))};
}

struct Song {
  const char* name;
  trevo::AudioTrack (*make)();
};

class AutoGainFigures : public testing::TestWithParam<Song> {};

// Under the track gain (auto, for a file) and under the follower: the
// median of the factor above 1.8 and well above what gain 1 gives, the 90th
// percentile below 5.5 (the arms on screen); the same within 10 % for the
// song 20 dB quieter (and for the track gain, 6 dB louder and clipped); the
// per-second correlation with loudness at least 0.6 in all.
TEST_P(AutoGainFigures, AreTheSameAtAnyInputLevelAndFollowLoudness)
{
  const trevo::AudioTrack song = GetParam().make();
  const Figures fixed = measure(song, trevo::GainMode::fixed(1));
  for (const trevo::GainMode mode : {trevo::GainMode{}, trevo::GainMode(trevo::GainMode::Kind::Follow)}) {
    SCOPED_TRACE(trevo::gainModeText(mode));
    const Figures original = measure(song, mode);
    EXPECT_GT(original.spread.median, 1.8);
    EXPECT_LT(original.spread.p90, 5.5);
    EXPECT_GT(original.spread.median - 1, 1.2 * (fixed.spread.median - 1));
    for (const double db : {0.0, -20.0, 6.0}) {
      if (db > 0 && mode.kind == trevo::GainMode::Kind::Follow) continue;
      SCOPED_TRACE(std::to_string(db) + " dB");
      const Figures f = db == 0 ? original : measure(figures::scaled(song, db), mode);
      EXPECT_NEAR(f.spread.median, original.spread.median, 0.1 * original.spread.median);
      EXPECT_NEAR(f.spread.p90, original.spread.p90, 0.1 * original.spread.p90);
      EXPECT_GE(f.correlation, 0.6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, AutoGainFigures,
                         testing::Values(Song{"demo", trevo::makeDemoTrack}, Song{"beat", figures::generatedBeat}),
                         [](const testing::TestParamInfo<Song>& p) { return std::string(p.param.name); });

// A kick alone at 120 BPM, quiet (peaks at -30 dBFS): after every hit the
// factor rises within a few frames by a fifth of the radius at rest, and
// falls again before the next.
TEST(AutoGainFigures, AKickStillPulses)
{
  trevo::AudioTrack kick;
  const int beat = trevo::kWorkingRate / 2;
  for (int i = 0; i < 16 * beat; ++i) {
    const double t = static_cast<double>(i % beat) / trevo::kWorkingRate;
    const double phase = 2 * std::numbers::pi * (50 * t + 110 * 0.03 * (1 - std::exp(-t / 0.03)));
    const auto s = static_cast<float>(0.03 * std::sin(phase) * std::exp(-t / 0.15));
    kick.left.push_back(s);
    kick.right.push_back(s);
  }
  const auto factors = figures::radiusFactors(figures::buildRecords(kick, kRate, trevo::GainMode{}));
  for (std::size_t hit = 2; hit < 16; ++hit) {  // the first hits set the level
    const std::size_t at = hit * 15;            // 15 frames a beat
    double peak = 0;
    for (std::size_t n = at; n < at + 8; ++n) peak = std::max(peak, factors[n]);
    EXPECT_GT(peak, factors[at - 1] + 0.2) << "hit " << hit;
    EXPECT_LT(factors[at + 14], peak - 0.2) << "hit " << hit;
  }
}

}  // namespace
