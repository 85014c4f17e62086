// Blocks of VLC audio onto the shared frame grid.
#include "host/vlc/block_frames.h"

#include <cstdlib>

namespace trevo {

BlockFrames::BlockFrames(FrameRate frameRate, int rate, std::vector<std::uint64_t> order)
    : frameRate_(frameRate), rate_(rate), converter_(rate, std::move(order)), grid_(frameRate)
{}

void BlockFrames::start(std::int64_t date)
{
  converter_.reset();
  grid_.restart(frameRate_);
  started_ = true;
  origin_ = date;
  taken_ = 0;
  ++starts_;
}

void BlockFrames::add(std::int64_t date, const float* interleaved, std::int64_t count, bool discontinuity)
{
  if (count <= 0) return;
  // Worked out from the running total, so rounding doesn't build up: 2,205 samples at 44,100 Hz
  // end 50,000 microseconds after origin_.
  const std::int64_t expected = origin_ + taken_ * 1'000'000 / rate_;
  // Smaller date jitter is absorbed: origin_ stays and the samples join on without a gap.
  if (!started_ || grid_.ended() || discontinuity || std::abs(date - expected) > kBlockResyncMicros) start(date);
  taken_ += count;
  const WorkingSamples working = converter_.convert(interleaved, count);
  grid_.add(grid_.received(), working.interleaved, working.count, working.channels);
}

void BlockFrames::flush()
{
  // Makes the next block start a new grid whatever its date.
  started_ = false;
  grid_.restart(frameRate_);
  converter_.reset();
}

void BlockFrames::end()
{
  if (!started_ || grid_.ended()) return;
  // Samples the converter still holds must reach the grid before it is ended.
  const WorkingSamples rest = converter_.flush();
  grid_.add(grid_.received(), rest.interleaved, rest.count, rest.channels);
  grid_.end();
}

std::int64_t BlockFrames::nextDate() const
{
  // Nanoseconds to microseconds: at 30 frames a second, frame 3 is due at origin_ + 100,000.
  return origin_ + frameTime(grid_.nextFrame(), frameRate_) / 1000;
}

}  // namespace trevo
