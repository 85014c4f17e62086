// From working samples to the module's per-frame audio record: an 8-bit
// waveform and a 0..127 spectrum on a -60..0 dB scale.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "module/module_abi.h"

namespace trevo {

// Samples per channel that one record shows.
inline constexpr int kRecordSamples = 512;

// What a record shows of a whole channel held in memory from sample `from`
// on: kRecordSamples, fewer near the end, none from the end on.
inline std::span<const float> recordSamples(const std::vector<float>& channel, std::int64_t from)
{
  const auto size = static_cast<std::int64_t>(channel.size());
  if (from >= size) return {};
  return std::span<const float>(channel).subspan(
      static_cast<std::size_t>(from), static_cast<std::size_t>(std::min<std::int64_t>(kRecordSamples, size - from)));
}

// Builds audio records. Holds the transform and its buffers, so make one and
// reuse it for every frame (not thread safe; one per thread).
class AudioRecordBuilder {
 public:
  // Off: the record of exactly the samples given, offset and all (for a
  // host's checks of the mapping alone).
  enum class OffsetRemoval { On, Off };

  explicit AudioRecordBuilder(OffsetRemoval removal = OffsetRemoval::On);
  ~AudioRecordBuilder();
  AudioRecordBuilder(const AudioRecordBuilder&) = delete;
  AudioRecordBuilder& operator=(const AudioRecordBuilder&) = delete;

  // The record of the samples from a frame's start on, one span per channel
  // (up to kRecordSamples each; a shorter span reads as zeros after its end,
  // as at the end of a track): header 0; samples = round(clamp(gain * x, -1,
  // 1) * 127); bands = bins 0 to 255 of a periodic-Hann 512-point FFT of the
  // same scaled, clamped samples, as amplitude A (a sine of amplitude A on
  // its bin, or DC of A, reads A) on a dB scale: round((20 log10 A + 60) / 60
  // * 127), held to 0..127, so -60 dB and below is 0 and full scale is 127.
  // NaN samples count as 0.
  //
  // Before the gain, a constant offset (DC) is taken off each channel where
  // it is worth it: while the offset, followed over the frames built so far,
  // is at least kWorthRemoving and larger than what moves around it (the
  // rms about the mean). Ordinary audio never comes near that, and its
  // records are exactly as above; silence or quiet music on an offset is
  // shown as silence or music instead of a flat line at full scale once a
  // track gain lifts it. Frames are therefore built in order, one builder
  // per stream.
  void build(std::span<const float> left, std::span<const float> right, float gain, AudioFrame& out);

  // The offset a channel (0 left, 1 right) is now taken off by; 0 when none.
  float offsetRemoved(int channel) const noexcept;

  // -40 dBFS: far above any offset that recordings carry.
  static constexpr double kWorthRemoving = 0.01;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
