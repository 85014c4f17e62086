// The input's own sound for an output's sound track, as it was: decoded at
// the stream's sample rate and with its channels (float, one plane per
// channel), from a start for a duration, a chunk at a time. The pictures
// are drawn from the working audio (AudioDecoder); this is what is heard.
// Also the input's tags that a music video keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "host/decode/stream_decoder.h"
#include "host/media/sound_format.h"

namespace trevo {

class SoundTrack {
 public:
  // Opens a file (a regular one: it is read a second time, beside the
  // decoder that feeds the pictures) and its chosen stream. start and
  // duration in seconds. target: the format to convert to (none: the
  // stream's own). Throws Error naming the file.
  SoundTrack(const std::filesystem::path& file, std::optional<int> audioStream, double start,
             std::optional<double> duration, std::optional<SoundFormat> target = std::nullopt);

  // The stream's rate and channels as its header states them: a stream that
  // changes mid-way is converted to what it began with.
  const SoundFormat& format() const noexcept { return stream_.format(); }
  // kCopiedTags as the file has them, the container's first, then the
  // stream's for what the container lacks.
  const Tags& tags() const noexcept { return tags_; }

  // Up to count samples of each of format().channels channels into planes;
  // returns how many, 0 at the end (of the stream or the duration). Parts
  // that will not decode are skipped (the picture's decoder reports them).
  // Throws Interrupted when a signal arrives.
  std::size_t read(float* const* planes, std::size_t count);

  // Samples per channel handed out so far, counted from the start.
  std::int64_t position() const noexcept { return handedOut_; }

 private:
  StreamDecoder stream_;
  Tags tags_;
  std::optional<std::int64_t> endSample_;
  std::int64_t handedOut_ = 0;
};

}  // namespace trevo
