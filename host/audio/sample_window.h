// A sliding window over a source's working samples: a host asks for the
// samples a frame needs, the window reads ahead from the source as far as
// that, and drops what no later frame can use, so memory stays bounded
// whatever the length of the audio.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/audio/audio_source.h"

namespace trevo {

class SampleWindow {
 public:
  // limit: the most samples to take from the source (e.g. --duration);
  // negative for no limit.
  explicit SampleWindow(AudioSource& source, std::int64_t limit = -1);

  // Reads from the source until sample `end` (exclusive, counted from the
  // source's first sample) is held or the audio has ended.
  void fillTo(std::int64_t end);

  // True once the source has ended (or the limit was reached): total() is
  // then the number of samples in all.
  bool ended() const noexcept { return ended_; }
  // One past the last sample held (== total() once ended).
  std::int64_t end() const noexcept { return base_ + static_cast<std::int64_t>(left_.size()); }
  std::int64_t total() const noexcept { return end(); }

  // The held samples from `from` on, at most count of them: shorter at the
  // end of the audio, empty for samples not held (dropped, or past the end).
  std::span<const float> left(std::int64_t from, std::int64_t count) const;
  std::span<const float> right(std::int64_t from, std::int64_t count) const;

  // Lets go of the samples before `from`; no later call may ask for them.
  void dropBefore(std::int64_t from);

 private:
  std::span<const float> view(const std::vector<float>& channel, std::int64_t from, std::int64_t count) const;

  AudioSource& source_;
  std::int64_t limit_;
  std::vector<float> left_, right_;
  std::int64_t base_ = 0;  // the source sample that left_[0] is
  bool ended_ = false;
};

}  // namespace trevo
