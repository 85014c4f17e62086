// Late starts without decoding everything before them: the demuxer is asked
// to land a little before the start, and the decoder then runs forward to
// the exact sample.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace trevo {

// How far before the start the demuxer lands: the decoder and the resampler
// need real audio behind the first sample they hand out (an MP3 frame's bit
// reservoir, a resampling filter's taps) to give exactly what a decode from
// the beginning gives there.
inline constexpr double kSeekLeadSeconds = 1.0;

enum class SeekOutcome {
  NotTried,  // a start this near, or an input that cannot seek: decode from 0
  Landed,    // flush the decoder; the next frame's time says where it is
  Failed,    // the demuxer may be anywhere: go back to the beginning
};

inline SeekOutcome seekBefore(AVFormatContext& format, const AVStream& stream, double startSeconds)
{
  const bool seekable = format.pb == nullptr || (format.pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
  if (!seekable || startSeconds <= 2 * kSeekLeadSeconds) return SeekOutcome::NotTried;
  const std::int64_t origin = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
  const std::int64_t ts =
      origin + static_cast<std::int64_t>((startSeconds - kSeekLeadSeconds) / av_q2d(stream.time_base));
  return avformat_seek_file(&format, stream.index, INT64_MIN, ts, ts, 0) < 0 ? SeekOutcome::Failed
                                                                             : SeekOutcome::Landed;
}

}  // namespace trevo
