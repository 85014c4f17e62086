// Kodi's timestamped chunks onto the shared frame grid.
#include "host/kodi/playback_frames.h"

#include <algorithm>
#include <vector>

#include <cstdlib>

namespace trevo {
namespace {

std::vector<std::uint64_t> defaultOrder(int channels)
{
  return std::vector<std::uint64_t>(static_cast<std::size_t>(std::max(channels, 0)), 0);
}

std::int64_t samplesToNanos(std::int64_t samples, int rate)
{
  return samples * kNanosPerSecond / rate;
}

}  // namespace

PlaybackFrames::PlaybackFrames(FrameRate frameRate, int rate, int channels)
    : frameRate_(frameRate), rate_(rate), converter_(rate, defaultOrder(channels)), grid_(frameRate)
{}

void PlaybackFrames::start()
{
  converter_.reset();
  grid_.restart(frameRate_);
  started_ = true;
  ++starts_;
}

void PlaybackFrames::restart()
{
  started_ = false;
  grid_.restart(frameRate_);
  converter_.reset();
}

void PlaybackFrames::add(std::int64_t now, const float* interleaved, std::int64_t count)
{
  if (count <= 0) return;
  if (started_ && std::abs(now - expectedNext_) > kChunkResyncNanos) started_ = false;
  const bool fresh = !started_;
  if (fresh) start();
  // A chunk a little early still follows the one before it; one a little
  // late shows when playback really went on.
  anchorTime_ = fresh ? now : std::max(now, expectedNext_);
  expectedNext_ = anchorTime_ + samplesToNanos(count, rate_);
  const WorkingSamples working = converter_.convert(interleaved, count);
  grid_.add(grid_.received(), working.interleaved, working.count, working.channels);
  // The chunk's first sample in working samples: what is out now, less
  // what the converter made of this chunk, plus what it still holds.
  anchorSample_ = std::max<std::int64_t>(0, grid_.received() + converter_.delay() - count * kWorkingRate / rate_);
  dropStale(position(now));
}

std::int64_t PlaybackFrames::position(std::int64_t now) const
{
  if (!started_) return 0;
  // Before anchorTime_ too: a chunk that came early begins when the one
  // before it ends.
  const std::int64_t heard = anchorSample_ + (now - anchorTime_) * kWorkingRate / kNanosPerSecond;
  return std::clamp<std::int64_t>(heard, 0, grid_.received());
}

void PlaybackFrames::dropStale(std::int64_t heard)
{
  while (grid_.frameReady() && frameStartSample(grid_.nextFrame() + kMaxCatchUpFrames, frameRate_) <= heard) {
    grid_.frameDone();
    ++dropped_;
  }
}

bool PlaybackFrames::frameDue(std::int64_t now)
{
  if (!started_) return false;
  const std::int64_t heard = position(now);
  dropStale(heard);
  return grid_.frameReady() && grid_.nextStart() <= heard;
}

}  // namespace trevo
