// The sound track: a stream decoder at the stream's own format, cut to the
// duration asked for.
#include "host/decode/sound_track.h"

#include <algorithm>
#include <cmath>

namespace trevo {

SoundTrack::SoundTrack(const std::filesystem::path& file, std::optional<int> audioStream, double start,
                       std::optional<double> duration, std::optional<SoundFormat> target)
    : stream_(file, StreamOptions{audioStream, target}), tags_(stream_.copiedTags())
{
  stream_.startAt(std::llround(std::max(0.0, start) * stream_.format().rate));
  if (duration) endSample_ = std::llround(*duration * stream_.format().rate);
}

std::size_t SoundTrack::read(float* const* planes, std::size_t count)
{
  if (endSample_)
    count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(*endSample_ - handedOut_, 0, static_cast<std::int64_t>(count)));
  const std::size_t got = stream_.read(planes, count);
  handedOut_ += static_cast<std::int64_t>(got);
  return got;
}

}  // namespace trevo
