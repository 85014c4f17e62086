// Tracks back to back.
#include "host/audio/album_source.h"

#include <algorithm>

namespace trevo {

AlbumSource::AlbumSource(const std::vector<std::filesystem::path>& files, const MessageSink& warn,
                         std::optional<int> audioStream)
    : warn_(warn), audioStream_(audioStream)
{
  for (const auto& file : files) {
    // Its warnings are for when it plays.
    const AudioDecoder look(file, DecoderOptions{0, {}, audioStream});
    tracks_.push_back({file, look.tags(), look.expectedSamples()});
  }
  starts_.push_back(0);
}

std::size_t AlbumSource::read(std::span<float> left, std::span<float> right)
{
  while (current_ < tracks_.size()) {
    if (!playing_) {
      playing_ = std::make_unique<AudioDecoder>(tracks_[current_].file, DecoderOptions{0, warn_, audioStream_});
    }
    const std::size_t got = playing_->read(left, right);
    if (got > 0) {
      read_ += static_cast<std::int64_t>(got);
      return got;
    }
    playing_.reset();
    if (++current_ < tracks_.size()) starts_.push_back(read_);
  }
  return 0;
}

std::optional<std::int64_t> AlbumSource::expectedSamples() const
{
  // The finished tracks are known exactly.
  std::int64_t sum = current_ < tracks_.size() ? starts_.back() : read_;
  for (std::size_t i = current_; i < tracks_.size(); ++i) {
    const auto expected = i == current_ && playing_ ? playing_->expectedSamples() : tracks_[i].stated;
    if (!expected) return std::nullopt;
    sum += *expected;
  }
  return sum;
}

std::size_t AlbumSource::trackAt(std::int64_t sample) const
{
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), sample);
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, after - starts_.begin() - 1));
}

}  // namespace trevo
