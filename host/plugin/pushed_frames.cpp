// Pushed audio onto the frame grid, with the one continuity rule.
#include "host/plugin/pushed_frames.h"

#include <algorithm>
#include <utility>

namespace trevo {
namespace {

__extension__ using Wide = __int128;

// Silence for a gap goes in this much at a time.
constexpr std::int64_t kGapStep = kWorkingRate;

std::int64_t nanosOf(std::int64_t samples)
{
  return static_cast<std::int64_t>(static_cast<Wide>(samples) * kNanosPerSecond / kWorkingRate);
}

// The working sample that plays at a time, to the nearest (halves up).
std::int64_t sampleAt(std::int64_t nanos)
{
  if (nanos <= 0) return 0;
  return static_cast<std::int64_t>((static_cast<Wide>(nanos) * kWorkingRate + kNanosPerSecond / 2) / kNanosPerSecond);
}

}  // namespace

PushedFrames::PushedFrames(FrameRate frameRate, int rate, std::vector<std::uint64_t> order, OnJump onJump)
    : onJump_(onJump), converter_(rate, std::move(order)), grid_(frameRate)
{}

void PushedFrames::setInput(int rate, std::vector<std::uint64_t> order)
{
  converter_ = WorkingConverter(rate, std::move(order));
}

void PushedFrames::setFrameRate(FrameRate frameRate)
{
  grid_.setRate(frameRate);
}

std::int64_t PushedFrames::reached() const
{
  return waiting_.empty() ? grid_.received() : waitingEnd_;
}

void PushedFrames::silenceTo(std::int64_t at)
{
  if (at <= reached()) return;
  waiting_.push_back({at, {}, 2});
  waitingEnd_ = at;
}

void PushedFrames::place(std::int64_t at, const WorkingSamples& samples)
{
  if (samples.count <= 0) return;
  if (waiting_.empty() && at <= grid_.received()) {
    grid_.add(at, samples.interleaved, samples.count, samples.channels);
    return;
  }
  silenceTo(at);
  const auto values = static_cast<std::size_t>(samples.count) * static_cast<std::size_t>(samples.channels);
  waiting_.push_back({at, std::vector<float>(samples.interleaved, samples.interleaved + values), samples.channels});
  waitingEnd_ = std::max(waitingEnd_, at + samples.count);
}

void PushedFrames::startAgain(std::int64_t time)
{
  restart();
  origin_ = time;
  ++starts_;
}

void PushedFrames::add(std::optional<std::int64_t> time, const float* interleaved, std::int64_t count, bool cut)
{
  if (count <= 0) return;
  // Until the player starts again, a stream from a start of its own ends
  // with its end.
  if (onJump_ == OnJump::PlaceByTime && (ending_ || grid_.ended())) return;
  // Where the audio so far ends, on the player's clock: the resampler's
  // delay holds back what has gone in but not yet come out.
  const std::int64_t expected = origin_ + nanosOf(reached() + converter_.delay());
  const bool goesOn = started_ && !ending_ && !grid_.ended() && !cut && (!time || continuesAt(expected, *time));
  std::int64_t at = reached();
  if (!goesOn) {
    if (onJump_ == OnJump::StartAgain) {
      startAgain(time.value_or(expected));
      at = 0;
    } else {
      converter_.reset();
      if (time) at = sampleAt(*time);
      if (!started_) ++starts_;
    }
    started_ = true;
  }
  place(at, converter_.convert(interleaved, count));
}

void PushedFrames::gapTo(std::int64_t time)
{
  if (ending_ || grid_.ended()) return;
  // What the resampler holds played before the gap.
  place(reached(), converter_.flush());
  converter_.reset();
  started_ = true;
  silenceTo(sampleAt(time - origin_));
}

void PushedFrames::end()
{
  if (!started_ || ending_ || grid_.ended()) return;
  place(reached(), converter_.flush());
  ending_ = true;
}

void PushedFrames::restart()
{
  converter_.reset();
  grid_.restart(grid_.rate());
  waiting_.clear();
  waitingEnd_ = 0;
  started_ = false;
  ending_ = false;
  origin_ = 0;
}

bool PushedFrames::frameReady()
{
  for (;;) {
    if (grid_.frameReady()) return true;
    if (!waiting_.empty()) {
      Waiting& next = waiting_.front();
      if (next.samples.empty()) {
        if (grid_.received() < next.at) {
          grid_.fillSilenceTo(std::min(next.at, grid_.received() + kGapStep));
          continue;
        }
      } else {
        grid_.add(next.at, next.samples.data(), static_cast<std::int64_t>(next.samples.size()) / next.channels,
                  next.channels);
      }
      waiting_.pop_front();
      continue;
    }
    if (ending_) {
      ending_ = false;
      grid_.end();
      continue;
    }
    return false;
  }
}

std::int64_t PushedFrames::nextTime() const
{
  return origin_ + frameTime(grid_.nextFrame(), grid_.rate());
}

}  // namespace trevo
