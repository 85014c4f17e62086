// Working audio and where it comes from. Every host works at one format:
// kWorkingRate, two channels of float samples in [-1, 1] (mono goes to both
// at full level). A source hands the samples out in order, in chunks, so a
// host holds only what the frames it draws need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/common/frame_timing.h"

namespace trevo {

// Samples held whole in memory: the built-in demo, and tests.
struct AudioTrack {
  std::vector<float> left;
  std::vector<float> right;  // same length as left

  std::int64_t sampleCount() const { return static_cast<std::int64_t>(left.size()); }
  double seconds() const { return static_cast<double>(left.size()) / kWorkingRate; }
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Writes the next samples, at most left.size() (== right.size()) of each
  // channel, and returns how many. 0 means the end of the audio; a source
  // may return fewer than asked before that. Throws Error for a failure that
  // ends the audio (the message names the input) and Interrupted when a
  // signal arrives.
  virtual std::size_t read(std::span<float> left, std::span<float> right) = 0;

  // The samples the source expects to give in all, from what its container
  // states: only an estimate (a header may lie; a file may be cut), for
  // progress. None when nothing is stated.
  virtual std::optional<std::int64_t> expectedSamples() const = 0;
};

// A source over samples in memory, from sample `start` on.
class TrackSource final : public AudioSource {
 public:
  explicit TrackSource(const AudioTrack& track, std::int64_t start = 0);
  std::size_t read(std::span<float> left, std::span<float> right) override;
  std::optional<std::int64_t> expectedSamples() const override;

 private:
  const AudioTrack& track_;
  std::int64_t start_;
  std::int64_t next_;
};

// Reads a source to its end into memory (for tests and small inputs).
AudioTrack readAll(AudioSource& source);

}  // namespace trevo
