// The in-memory source and reading a source whole.
#include "host/audio/audio_source.h"

#include <algorithm>

namespace trevo {

// Serves a track in memory through a cursor that each read moves on, and drains a source into a
// new track. The track is held by reference, so it must outlive the source; a start past its end
// gives an empty source.
TrackSource::TrackSource(const AudioTrack& track, std::int64_t start)
    : track_(track), start_(std::clamp<std::int64_t>(start, 0, track.sampleCount())), next_(start_)
{}

std::size_t TrackSource::read(std::span<float> left, std::span<float> right)
{
  // Once nothing is left this is 0, the end signal readAll stops on.
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(std::min(left.size(), right.size())), track_.sampleCount() - next_));
  const auto from = static_cast<std::size_t>(next_);
  std::copy_n(track_.left.begin() + static_cast<std::ptrdiff_t>(from), count, left.begin());
  std::copy_n(track_.right.begin() + static_cast<std::ptrdiff_t>(from), count, right.begin());
  next_ += static_cast<std::int64_t>(count);
  return count;
}

std::optional<std::int64_t> TrackSource::expectedSamples() const
{
  // Counted from start_, not next_, so the total stays the same as reads advance.
  return track_.sampleCount() - start_;
}

AudioTrack readAll(AudioSource& source)
{
  AudioTrack track;
  constexpr std::size_t kChunk = 16384;
  std::size_t size = 0;
  for (;;) {
    // Regrown from the samples received, not the space offered: after a read of 100, the next
    // starts at 100.
    track.left.resize(size + kChunk);
    track.right.resize(size + kChunk);
    const std::size_t got = source.read(std::span(track.left).subspan(size), std::span(track.right).subspan(size));
    size += got;
    if (got == 0) break;
  }
  // Cuts off the last chunk, which got no samples.
  track.left.resize(size);
  track.right.resize(size);
  return track;
}

}  // namespace trevo
