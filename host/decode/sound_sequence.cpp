// Sound tracks back to back.
#include "host/decode/sound_sequence.h"

#include <algorithm>
#include <cmath>

namespace trevo {

SoundSequence::SoundSequence(std::vector<std::filesystem::path> files, std::optional<int> audioStream, double start,
                             std::optional<double> duration)
    : files_(std::move(files)), audioStream_(audioStream)
{
  current_.emplace(files_.front(), audioStream, start, std::nullopt);
  format_ = current_->format();
  tags_ = current_->tags();
  if (duration) endSample_ = std::llround(*duration * format_.rate);
}

std::size_t SoundSequence::read(float* const* planes, std::size_t count)
{
  if (endSample_)
    count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(*endSample_ - handedOut_, 0, static_cast<std::int64_t>(count)));
  while (count > 0 && current_) {
    const std::size_t got = current_->read(planes, count);
    if (got > 0) {
      handedOut_ += static_cast<std::int64_t>(got);
      return got;
    }
    current_.reset();
    if (next_ < files_.size()) current_.emplace(files_[next_++], audioStream_, 0.0, std::nullopt, format_);
  }
  return 0;
}

}  // namespace trevo
