// The frame grid over pushed audio, on the shared sample window.
#include "host/plugin/frame_grid.h"

#include <algorithm>

#include "host/audio/audio_record.h"
#include "host/plugin/working_converter.h"

namespace trevo {
std::size_t FrameGrid::Pending::read(std::span<float> l, std::span<float> r)
{
  const std::size_t count = std::min({l.size(), r.size(), left.size() - taken});
  std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(taken), count, l.begin());
  std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(taken), count, r.begin());
  taken += count;
  return count;
}

FrameGrid::FrameGrid(FrameRate rate)
{
  restart(rate);
}

void FrameGrid::restart(FrameRate rate)
{
  rate_ = rate;
  pending_.left.clear();
  pending_.right.clear();
  pending_.taken = 0;
  window_.emplace(pending_);
  frame_ = 0;
  ended_ = false;
}

void FrameGrid::setRate(FrameRate rate)
{
  if (frame_ == 0) rate_ = rate;
}

// Hands every pending sample to the window. The window reads until it holds
// what it is asked for, and a source that answers 0 has ended, so it is
// asked for exactly what is pending.
void FrameGrid::take()
{
  const auto count = static_cast<std::int64_t>(pending_.left.size() - pending_.taken);
  if (count > 0) window_->fillTo(window_->end() + count);
  pending_.left.clear();
  pending_.right.clear();
  pending_.taken = 0;
}

void FrameGrid::add(std::int64_t at, const float* interleaved, std::int64_t count, int channels)
{
  if (ended_ || count <= 0) return;
  fillSilenceTo(at);
  const std::int64_t skip = std::clamp<std::int64_t>(received() - at, 0, count);
  const auto n = static_cast<std::size_t>(count - skip);
  pending_.left.resize(n);
  pending_.right.resize(n);
  splitSides(interleaved + static_cast<std::size_t>(skip) * static_cast<std::size_t>(channels), n, channels,
             pending_.left.data(), pending_.right.data());
  take();
}

void FrameGrid::fillSilenceTo(std::int64_t end)
{
  if (ended_ || end <= received()) return;
  const auto n = static_cast<std::size_t>(end - received());
  pending_.left.assign(n, 0.0f);
  pending_.right.assign(n, 0.0f);
  take();
}

void FrameGrid::end()
{
  if (ended_) return;
  ended_ = true;
  window_->fillTo(window_->end() + 1);  // nothing pending: the window sees the end
}

bool FrameGrid::frameReady() const
{
  const std::int64_t start = nextStart();
  if (ended_) return start < received();
  return received() >= start + kRecordSamples;
}

std::span<const float> FrameGrid::left() const
{
  return window_->left(nextStart(), kRecordSamples);
}

std::span<const float> FrameGrid::right() const
{
  return window_->right(nextStart(), kRecordSamples);
}

void FrameGrid::frameDone()
{
  ++frame_;
  window_->dropBefore(nextStart());
}

}  // namespace trevo
