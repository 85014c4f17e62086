// The integrated loudness of a track (ITU-R BS.1770 as EBU R128 uses it):
// K-weighted mean square of the working audio over 400 ms blocks, gated at
// -70 LUFS and then 10 LU below the mean of what passed. The standard library
// only, so that every host (the web page too) measures the same samples to
// the same figure, and so draws the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/common/gain_mode.h"

namespace trevo {

// Feed it the working audio (kWorkingRate, stereo) in order, in chunks of
// any size; ask for the figure at any time. Memory grows by one double per
// 100 ms of audio (under 1 MB for three hours).
class LoudnessMeter {
 public:
  LoudnessMeter();

  void add(std::span<const float> left, std::span<const float> right);

  // LUFS, none while no block reaches the absolute gate (silence, or less
  // than 400 ms of audio).
  std::optional<double> integrated() const;

  std::int64_t samples() const noexcept { return samples_; }

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double run(double x)
    {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  struct Channel {
    Biquad shelf, highPass;
  };
  Channel channels_[2];
  double stepSum_ = 0;       // the K-weighted sum of squares of the current 100 ms
  std::int64_t inStep_ = 0;  // samples in it so far
  std::int64_t samples_ = 0;
  std::vector<double> steps_;   // the last whole 100 ms steps: mean square, both channels summed
  std::vector<double> blocks_;  // each 400 ms block (four steps) that passed the absolute gate
};

// The loudness of a track held whole in memory.
std::optional<double> integratedLoudness(std::span<const float> left, std::span<const float> right);

// The track gain (trackGainFor) of a track held whole in memory, where the
// mode wants one (auto, track); else none.
std::optional<float> trackGainInMemory(const GainMode& mode, std::span<const float> left, std::span<const float> right);

}  // namespace trevo
