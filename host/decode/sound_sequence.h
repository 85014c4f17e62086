// The sound track of one input or of an album: the inputs' own sound one
// after the other, at the first one's rate and channel layout (the others
// converted to it), so that the video carries one continuous track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/decode/sound_track.h"

namespace trevo {

class SoundSequence {
 public:
  // start applies to the first file; duration (seconds) to the whole. Opens
  // the first file now and each of the others when its turn comes. Throws
  // Error naming the file.
  SoundSequence(std::vector<std::filesystem::path> files, std::optional<int> audioStream, double start,
                std::optional<double> duration);

  const SoundFormat& format() const noexcept { return format_; }
  // The first file's tags.
  const Tags& tags() const noexcept { return tags_; }

  // As SoundTrack::read, across the joins.
  std::size_t read(float* const* planes, std::size_t count);
  // Samples per channel handed out so far.
  std::int64_t position() const noexcept { return handedOut_; }

 private:
  std::vector<std::filesystem::path> files_;
  std::optional<int> audioStream_;
  std::optional<SoundTrack> current_;
  std::size_t next_ = 1;
  SoundFormat format_;
  Tags tags_;
  std::optional<std::int64_t> endSample_;
  std::int64_t handedOut_ = 0;
};

}  // namespace trevo
