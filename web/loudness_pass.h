// The whole track's loudness as the page measures it: the page copies the
// track, a chunk at a time, into two buffers the wasm lends it, and at the
// end takes the integrated loudness, from which the track gain follows.
// The player and the video export run the same pass.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "host/audio/loudness.h"

namespace trevo::web {

class LoudnessPass {
 public:
  static constexpr std::int32_t kChunk = 16384;  // samples a channel

  float* left() noexcept { return left_.data(); }
  float* right() noexcept { return right_.data(); }

  // The first `samples` of each buffer (at most kChunk) into the meter.
  void add(std::int32_t samples)
  {
    if (!meter_) meter_.emplace();
    const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(samples, 0, kChunk));
    meter_->add(std::span(left_).first(n), std::span(right_).first(n));
  }

  // The integrated loudness of all that was added (none for silence, or for
  // nothing); the next add starts a new pass.
  std::optional<double> end()
  {
    const std::optional<double> lufs = meter_ ? meter_->integrated() : std::nullopt;
    meter_.reset();
    return lufs;
  }

 private:
  std::optional<LoudnessMeter> meter_;
  std::array<float, kChunk> left_{};
  std::array<float, kChunk> right_{};
};

}  // namespace trevo::web
