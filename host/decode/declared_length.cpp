// Reading a stated length from a container, and from a WAV header's bytes.
#include "host/decode/declared_length.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace trevo {

std::optional<std::uint64_t> wavDataBytes(const ReadAt& readAt)
{
  unsigned char riff[12];
  if (!readAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::uint64_t at = 12;
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[8];
    if (!readAt(at, head, 8)) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 7; i >= 4; --i) size = size << 8 | head[i];
    if (std::memcmp(head, "data", 4) == 0) {
      // Streaming writers leave 0, 0xFFFFFFFF (FFmpeg) or SoX's size: no claim.
      if (size == 0 || size == 0xFFFFFFFFu || size == kSoxUnknownBytes) return std::nullopt;
      return size;
    }
    at += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
  }
  return std::nullopt;
}

std::optional<double> declaredSeconds(const ReadAt& readAt, const AVFormatContext& format, const AVStream& stream)
{
  const AVCodecParameters& codec = *stream.codecpar;
  if (std::strcmp(format.iformat->name, "wav") == 0 && codec.block_align > 0 && codec.sample_rate > 0) {
    if (const auto bytes = wavDataBytes(readAt))
      return static_cast<double>(*bytes / static_cast<unsigned>(codec.block_align)) / codec.sample_rate;
    // From a pipe only FFmpeg's reading of the header is left, which takes
    // SoX's fact chunk at its word.
    if (stream.duration == std::int64_t{kSoxUnknownBytes} / codec.block_align) return std::nullopt;
  }
  if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE)
    return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  if (format.duration > 0 && format.duration != AV_NOPTS_VALUE &&
      format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    return static_cast<double>(format.duration) / AV_TIME_BASE;
  return std::nullopt;
}

}  // namespace trevo
