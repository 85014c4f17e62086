// The video encoder of an output and our settings for it: x264 (MP4,
// Matroska, MPEG-TS), VP9 (WebM), PNG, or YUV4MPEG2's wrapped pictures;
// and the conversion of the module's words into the encoder's pictures.
#pragma once

#include <cstdint>
#include <string>

#include "host/encode/video_settings.h"
#include "host/ffmpeg/ffmpeg_handles.h"
#include "host/output/output_kind.h"

namespace trevo {

// Opens the encoder for kind with settings; where names the output in
// messages. Throws Error.
av::CodecContext openVideoEncoder(OutputKind kind, const VideoSettings& settings, bool globalHeader,
                                  const std::string& where);

// Turns frames of 0x00RRGGBB words into the encoder's pictures: yuv420p by
// our own converter, straight from the caller's buffer into the picture;
// anything else by swscale, whose source frame wraps the caller's buffer
// (reference-counted, so swscale never copies it) and is made again only
// when the buffer moves.
class PictureConverter {
 public:
  PictureConverter(const AVCodecContext& encoder, const std::string& where);

  // Whether the conversion is our own, which can clear the frame as it goes.
  bool ownConversion() const noexcept { return own_; }
  // width x height words, pitch words apart, into picture.
  void convert(const std::uint32_t* pixels, int pitch, AVFrame& picture);
  // The same, and sets the pixels to 0 in the same pass; own conversion only.
  void convertAndClear(std::uint32_t* pixels, int pitch, AVFrame& picture);

 private:
  void wrapSource(const std::uint32_t* pixels, int pitch);

  int width_;
  int height_;
  std::string where_;
  bool own_;
  AVPixelFormat sourceFormat_ = AV_PIX_FMT_0RGB32;  // the words given: 0RGB32, or RGB32 with alpha
  av::Sws sws_;
  av::Frame source_;
};

}  // namespace trevo
