// The sample ring.
#include "host/audio/sample_ring.h"

#include <algorithm>

namespace trevo {

// At least one slot, so the modulo in slot() never divides by zero.
SampleRing::SampleRing(std::size_t capacity) : left_(std::max<std::size_t>(1, capacity)), right_(left_.size()) {}

// Expects a sample of 0 or more; copy() checks the range before it calls this. With capacity 4,
// sample 9 goes to slot 1.
std::size_t SampleRing::slot(std::int64_t sample) const noexcept
{
  return static_cast<std::size_t>(sample % static_cast<std::int64_t>(left_.size()));
}

std::int64_t SampleRing::begin() const noexcept
{
  return std::max<std::int64_t>(0, end_ - static_cast<std::int64_t>(left_.size()));
}

void SampleRing::append(std::span<const float> left, std::span<const float> right)
{
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = slot(end_ + static_cast<std::int64_t>(i));
    left_[at] = left[i];
    right_[at] = right[i];
  }
  // Moved only after the loop, since slot() above counts from the old end. Input longer than the
  // ring wraps over itself and leaves its last samples.
  end_ += static_cast<std::int64_t>(n);
}

void SampleRing::appendInterleaved(std::span<const float> frames)
{
  // A trailing half frame is ignored: 5 floats make 2 frames.
  const std::size_t n = frames.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = slot(end_ + static_cast<std::int64_t>(i));
    left_[at] = frames[2 * i];
    right_[at] = frames[2 * i + 1];
  }
  end_ += static_cast<std::int64_t>(n);
}

void SampleRing::truncate(std::int64_t end)
{
  end_ = std::clamp(end, begin(), end_);
}

std::size_t SampleRing::copy(std::int64_t from, std::span<float> left, std::span<float> right) const
{
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t held = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t s = from + static_cast<std::int64_t>(i);
    // With capacity 4 and samples 0 to 9 appended, copying 8 from sample 4 gives silence for 4 and
    // 5, then samples 6 to 9, then silence, and returns 4.
    if (s >= begin() && s < end_) {
      left[i] = left_[slot(s)];
      right[i] = right_[slot(s)];
      ++held;
    } else {
      left[i] = 0;
      right[i] = 0;
    }
  }
  std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
  std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
  return held;
}

}  // namespace trevo
