// The sound track's encoder: AAC (MP4, Matroska, MPEG-TS) or Opus (WebM),
// keeping the sound's rate and channels where the codec carries them, with
// the resampler and the FIFO that cut any chunk size into the encoder's
// frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/encode/muxer.h"
#include "host/ffmpeg/ffmpeg_handles.h"
#include "host/media/sound_format.h"
#include "host/output/output_kind.h"

namespace trevo {

class AudioEncoder {
 public:
  // Opens the encoder for kind and adds its stream to muxer, which must
  // outlive it. Throws Error.
  AudioEncoder(OutputKind kind, const SoundFormat& sound, Muxer& muxer);

  // What the encoder could not keep of the sound as given, one line each
  // ("sound track: ..."); empty when it keeps rate and channels.
  const std::vector<std::string>& notes() const noexcept { return notes_; }

  // count samples of each channel, one float plane per channel, through
  // the resampler (planes null: flushes it) into the FIFO; encodes and
  // muxes every whole encoder frame there.
  void encode(const std::uint8_t* const* planes, int count);
  // The rest, padded to a whole frame where the codec needs it, and the
  // encoder's flush.
  void finish();

 private:
  void encodeFrame(int samples);
  void send(AVFrame* frame);

  Muxer& muxer_;
  av::CodecContext audio_;
  AVStream* stream_ = nullptr;
  av::Packet packet_{av_packet_alloc()};
  av::Swr resampler_;
  av::AudioFifo fifo_;
  av::Frame frame_{av_frame_alloc()};
  std::vector<std::uint8_t> staging_;
  std::vector<std::string> notes_;
  int frameSize_ = 0;
  std::int64_t pts_ = 0;
};

}  // namespace trevo
