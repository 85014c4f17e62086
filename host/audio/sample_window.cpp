// The sliding sample window.
#include "host/audio/sample_window.h"

#include <algorithm>

namespace trevo {
namespace {

// Samples read from the source at a time: a few frames' worth.
constexpr std::int64_t kChunk = 8192;

}  // namespace

SampleWindow::SampleWindow(AudioSource& source, std::int64_t limit) : source_(source), limit_(limit)
{
  if (limit_ == 0) ended_ = true;
}

void SampleWindow::fillTo(std::int64_t want)
{
  while (!ended_ && end() < want) {
    std::int64_t chunk = std::max(kChunk, want - end());
    if (limit_ >= 0) chunk = std::min(chunk, limit_ - end());
    const std::size_t held = left_.size();
    left_.resize(held + static_cast<std::size_t>(chunk));
    right_.resize(held + static_cast<std::size_t>(chunk));
    std::size_t got = 0;
    try {
      got = source_.read(std::span(left_).subspan(held), std::span(right_).subspan(held));
    } catch (...) {
      left_.resize(held);
      right_.resize(held);
      throw;
    }
    left_.resize(held + got);
    right_.resize(held + got);
    if (got == 0 || (limit_ >= 0 && end() >= limit_)) ended_ = true;
  }
}

std::span<const float> SampleWindow::view(const std::vector<float>& channel, std::int64_t from,
                                          std::int64_t count) const
{
  if (from < base_ || from >= end() || count <= 0) return {};
  const auto at = static_cast<std::size_t>(from - base_);
  const auto n = static_cast<std::size_t>(std::min(count, end() - from));
  return std::span(channel).subspan(at, n);
}

std::span<const float> SampleWindow::left(std::int64_t from, std::int64_t count) const
{
  return view(left_, from, count);
}

std::span<const float> SampleWindow::right(std::int64_t from, std::int64_t count) const
{
  return view(right_, from, count);
}

void SampleWindow::dropBefore(std::int64_t from)
{
  const std::int64_t drop = std::clamp<std::int64_t>(from - base_, 0, static_cast<std::int64_t>(left_.size()));
  // Erasing moves what is left; do it only once the dropped part is large,
  // so each sample is moved a bounded number of times.
  if (drop < kChunk * 4 || drop * 2 < static_cast<std::int64_t>(left_.size())) return;
  left_.erase(left_.begin(), left_.begin() + drop);
  right_.erase(right_.begin(), right_.begin() + drop);
  base_ += drop;
}

}  // namespace trevo
