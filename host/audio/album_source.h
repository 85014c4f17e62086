// Several inputs as one working audio, back to back: each track's samples
// follow the last one's without a gap or an overlap (the decoders already
// drop encoder delay and padding), so an album plays as it was mastered.
// Remembers where each track starts, for the chapters and the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/audio_decoder.h"
#include "host/common/messages.h"
#include "host/media/sound_format.h"

namespace trevo {

class AlbumSource final : public AudioSource {
 public:
  // Opens every file in turn for its tags and stated length, so that a bad
  // one fails before anything is drawn, and closes it again: only the track
  // playing is held open, so that memory and file descriptors stay flat
  // however many tracks there are. Throws Error naming the file.
  AlbumSource(const std::vector<std::filesystem::path>& files, const MessageSink& warn, std::optional<int> audioStream);

  std::size_t read(std::span<float> left, std::span<float> right) override;
  // The sum of the tracks' stated lengths, when each states one.
  std::optional<std::int64_t> expectedSamples() const override;

  std::size_t trackCount() const noexcept { return tracks_.size(); }
  // The working sample each track reached so far starts at: starts()[0] is
  // 0, and a track's entry appears once its first sample has been read.
  const std::vector<std::int64_t>& starts() const noexcept { return starts_; }
  // The track that working sample `sample` (already read) belongs to.
  std::size_t trackAt(std::int64_t sample) const;
  const Tags& tags(std::size_t track) const { return tracks_[track].tags; }
  const std::filesystem::path& file(std::size_t track) const { return tracks_[track].file; }

 private:
  struct Track {
    std::filesystem::path file;
    Tags tags;
    std::optional<std::int64_t> stated;  // its header's length
  };
  std::vector<Track> tracks_;
  MessageSink warn_;
  std::optional<int> audioStream_;
  std::unique_ptr<AudioDecoder> playing_;  // tracks_[current_]'s, once read from
  std::vector<std::int64_t> starts_;
  std::size_t current_ = 0;
  std::int64_t read_ = 0;
};

}  // namespace trevo
