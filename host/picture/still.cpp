// Decoding a still with libavformat and libavcodec, and the conversion to
// pixel words with libswscale.
#include "host/picture/still.h"

#include <string>

#include "host/common/error.h"
#include "host/common/quoted.h"
#include "host/ffmpeg/ffmpeg_handles.h"

namespace trevo {
namespace {

// Opens a file with libavformat, takes one compressed picture from it, decodes that and flattens
// it to opaque pixel words. The two public loaders differ only in where the packet comes from:
// loadStill reads forward to the first packet of the best video stream, loadCover takes the one
// already attached to a stream. Both then go through decodePicture and toStill. The open format
// must outlive the decoding, because the stream and an attached packet belong to it.
av::InputContext openFile(const std::filesystem::path& file, const std::string& name)
{
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) throw Error(name + ": no such file");
  AVFormatContext* raw = nullptr;
  // "file:" keeps a name with a colon from being read as a protocol.
  const int rc = avformat_open_input(&raw, ("file:" + file.string()).c_str(), nullptr, nullptr);
  if (rc < 0) throw Error(name + ": cannot be read as a picture (" + av::errorText(rc) + ")");
  // Ownership is taken before the next check, which may throw. A failed open needs no release,
  // since avformat_open_input frees the context itself.
  av::InputContext format(raw);
  av::check(avformat_find_stream_info(format.get(), nullptr), name);
  return format;
}

// Flattens the decoded frame onto black as 0x00RRGGBB words.
Still toStill(const AVFrame& frame, const std::string& name)
{
  Still still;
  still.width = frame.width;
  still.height = frame.height;
  // Must come before the resize: a negative side cast to size_t would ask for an enormous buffer.
  if (frame.width <= 0 || frame.height <= 0) throw Error(name + ": a picture without a size");
  still.pixels.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
  // BGRA bytes read as little-endian words are 0xAARRGGBB, which is why alpha is found in the top
  // byte below. Source formats without transparency come out with alpha 255.
  const av::Sws sws(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                                   frame.height, AV_PIX_FMT_BGRA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                   nullptr));
  if (!sws) throw Error(name + ": cannot convert its pixel format");
  std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(still.pixels.data()), nullptr, nullptr, nullptr};
  int strides[4] = {frame.width * 4, 0, 0, 0};
  sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  for (std::uint32_t& p : still.pixels) {
    const std::uint32_t alpha = p >> 24;
    if (alpha == 255) {
      p &= 0xFFFFFFu;
      continue;
    }
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const std::uint32_t c = (p >> shift) & 0xFFu;
      // Blending with black is a multiplication by alpha / 255, rounded to nearest: 200 at alpha
      // 128 gives (25600 + 127) / 255 = 100. Alpha 0 gives black whatever colour was stored.
      out |= ((c * alpha + 127) / 255) << shift;
    }
    p = out;
  }
  return still;
}

// Decodes one packet of a picture stream.
Still decodePicture(const AVStream& stream, const AVPacket& packet, const std::string& name)
{
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr)
    throw Error(name + ": no decoder for its picture (" + avcodec_get_name(stream.codecpar->codec_id) + ")");
  av::CodecContext decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw Error("out of memory");
  // The stream's parameters, with any codec header data, have to be in the context before it is
  // opened.
  av::check(avcodec_parameters_to_context(decoder.get(), stream.codecpar), name);
  av::check(avcodec_open2(decoder.get(), codec, nullptr), name);
  const av::Frame frame(av_frame_alloc());
  if (!frame) throw Error("out of memory");
  int rc = avcodec_send_packet(decoder.get(), &packet);
  if (rc >= 0) {
    // The null packet says that no more input follows. A decoder that holds frames back would
    // otherwise ask for another packet instead of giving out the picture.
    avcodec_send_packet(decoder.get(), nullptr);
    rc = avcodec_receive_frame(decoder.get(), frame.get());
  }
  if (rc < 0) throw Error(name + ": its picture does not decode (" + av::errorText(rc) + ")");
  return toStill(*frame, name);
}

}  // namespace

Still loadStill(const std::filesystem::path& file)
{
  const std::string name = quoted(file);
  av::InputContext format = openFile(file, name);
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw Error(name + ": not a picture");
  const AVStream& stream = *format->streams[index];
  const av::Packet packet(av_packet_alloc());
  if (!packet) throw Error("out of memory");
  for (;;) {
    const int rc = av_read_frame(format.get(), packet.get());
    if (rc < 0) throw Error(name + ": holds no picture (" + av::errorText(rc) + ")");
    // Leaves the loop with the packet still filled, for decodePicture; packets of other streams
    // are released before the next read.
    if (packet->stream_index == index) break;
    av_packet_unref(packet.get());
  }
  return decodePicture(stream, *packet, name);
}

Still loadCover(const std::filesystem::path& audioFile)
{
  const std::string name = quoted(audioFile);
  av::InputContext format = openFile(audioFile, name);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& stream = *format->streams[i];
    // The disposition bit tells a cover from an ordinary video stream, which is passed over, as is
    // an attached picture without data.
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && stream.attached_pic.size > 0) {
      return decodePicture(stream, stream.attached_pic, name);
    }
  }
  throw Error(name + ": has no cover picture (give --background IMAGE instead)");
}

}  // namespace trevo
