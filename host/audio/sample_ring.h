// The latest stretch of a stereo stream, addressed by stream sample: a
// writer appends, readers copy any part still held. A live host keeps what
// it plays or captures here so that each frame's record can be built from
// its own samples. Not synchronised: its owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trevo {

class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity);

  // Appends samples (the same count per channel); the oldest go when the
  // ring is full.
  void append(std::span<const float> left, std::span<const float> right);
  // Appends interleaved stereo frames, as sound devices deliver them.
  void appendInterleaved(std::span<const float> frames);

  // Forgets everything from `end` on (end() is then `end`), e.g. read-ahead
  // that a seek has made useless. Between begin() and end().
  void truncate(std::int64_t end);

  // Held samples are [begin(), end()).
  std::int64_t begin() const noexcept;
  std::int64_t end() const noexcept { return end_; }
  std::size_t capacity() const noexcept { return left_.size(); }

  // Copies the samples from `from` on into left and right (same size) and
  // returns how many of them were held; the others are set to 0 (silence).
  std::size_t copy(std::int64_t from, std::span<float> left, std::span<float> right) const;

 private:
  std::size_t slot(std::int64_t sample) const noexcept;

  std::vector<float> left_, right_;
  std::int64_t end_ = 0;
};

}  // namespace trevo
