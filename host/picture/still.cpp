// Decoding a still with libavformat and libavcodec, bounded by its stated
// size, and the conversion to pixel words with libswscale.
#include "host/picture/still.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/common/error.h"
#include "host/common/quoted.h"
#include "host/ffmpeg/ffmpeg_handles.h"
#include "host/picture/picture_header.h"

namespace trevo {
namespace {

// Below this a picture is never refused, whatever the frame.
constexpr std::int64_t kLeastLimit = std::int64_t{4096} * 4096;
// JPEG's decoders go down to an eighth of the size, 2^3.
constexpr int kMostReduction = 3;

av::InputContext openFile(const std::filesystem::path& file, const std::string& name)
{
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) throw Error(name + ": no such file");
  if (std::filesystem::is_directory(file, ec)) throw Error(name + ": a folder, not a picture");
  AVFormatContext* raw = nullptr;
  // "file:" keeps a name with a colon from being read as a protocol. The
  // stream probe is left out: it would decode the picture in full to learn
  // its pixel format, before its size is checked.
  const int rc = avformat_open_input(&raw, ("file:" + file.string()).c_str(), nullptr, nullptr);
  if (rc < 0) throw Error(name + ": cannot be read as a picture (" + av::errorText(rc) + ")");
  return av::InputContext(raw);
}

std::string sizeText(std::int64_t width, std::int64_t height)
{
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string megapixels(std::int64_t pixels)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(pixels) / 1e6);
  return text;
}

std::int64_t reducedPixels(const PictureHeader& h, int k)
{
  const std::int64_t w = (std::int64_t{h.width} + (1 << k) - 1) >> k;
  const std::int64_t h2 = (std::int64_t{h.height} + (1 << k) - 1) >> k;
  return w * h2;
}

// How a picture is decoded: at 1/2^reduction of its size, with the decoder
// allowed to allocate for this many pixels at most.
struct DecodePlan {
  int reduction = 0;
  std::int64_t maxPixels = 0;
};

// Refuses (throws Error) a picture whose stated size the frame does not
// justify; otherwise the plan that decodes it no larger than needed.
DecodePlan planDecode(const PictureHeader& h, FrameSize frame, const std::string& name)
{
  const std::int64_t limit = pictureLimit(frame);
  DecodePlan plan{0, limit};
  if (h.width <= 0 || h.height <= 0) return plan;  // not read: the decoder's own check holds it to the limit
  const std::int64_t stated = std::int64_t{h.width} * h.height;
  const bool jpeg = h.format == PictureFormat::Jpeg || h.format == PictureFormat::ProgressiveJpeg;
  const auto refuse = [&] {
    throw Error(name + ": the picture is " + sizeText(h.width, h.height) + ", more than is decoded for a " +
                sizeText(frame.width, frame.height) + " frame (at most " + megapixels(limit) + " megapixels" +
                (jpeg ? " after scaling down" : "") + ")");
  };
  if (!jpeg) {
    if (stated > limit) refuse();
    return plan;
  }
  // The largest reduction that still leaves the picture covering the frame,
  // its orientation counted; more when that is over the limit.
  const bool turned = h.orientation >= 5;
  const double across = static_cast<double>(turned ? h.height : h.width) / frame.width;
  const double down = static_cast<double>(turned ? h.width : h.height) / frame.height;
  const double spare = std::min(across, down);
  while (plan.reduction < kMostReduction && spare >= static_cast<double>(2 << plan.reduction)) ++plan.reduction;
  while (plan.reduction < kMostReduction && reducedPixels(h, plan.reduction) > limit) ++plan.reduction;
  if (reducedPixels(h, plan.reduction) > limit) refuse();
  // A progressive JPEG holds every coefficient of its whole size while it
  // decodes, whatever it is scaled to.
  if (h.format == PictureFormat::ProgressiveJpeg && stated > limit) refuse();
  // The decoder checks the size as stored, before scaling down.
  plan.maxPixels = stated;
  return plan;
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

// Decodes one packet of a picture stream, checked and scaled as planned.
Still decodePicture(const AVStream& stream, const AVPacket& packet, FrameSize frameSize, const std::string& name,
                    const MessageSink& warn)
{
  const PictureHeader header = readPictureHeader({packet.data, static_cast<std::size_t>(packet.size)});
  const DecodePlan plan = planDecode(header, frameSize, name);
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr)
    throw Error(name + ": no decoder for its picture (" + avcodec_get_name(stream.codecpar->codec_id) + ")");
  av::CodecContext decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw Error(name + ": out of memory");
  av::check(avcodec_parameters_to_context(decoder.get(), stream.codecpar), name);
  decoder->max_pixels = plan.maxPixels;
  decoder->lowres = std::min(plan.reduction, static_cast<int>(codec->max_lowres));
  av::check(avcodec_open2(decoder.get(), codec, nullptr), name);
  const av::Frame frame(av_frame_alloc());
  if (!frame) throw Error(name + ": out of memory");
  int rc = avcodec_send_packet(decoder.get(), &packet);
  if (rc >= 0) {
    avcodec_send_packet(decoder.get(), nullptr);
    rc = avcodec_receive_frame(decoder.get(), frame.get());
  }
  if (rc < 0) {
    std::string why = av::errorText(rc);
    // The stated size was not read beforehand: the decoder's own check of
    // it is the likely cause.
    if (header.width == 0 && rc == AVERROR(EINVAL))
      why += "; or larger than the " + megapixels(plan.maxPixels) + " megapixels decoded for this frame";
    throw Error(name + ": its picture does not decode (" + why + ")");
  }
  if (header.truncated && warn) warn(name + ": the picture is cut short; what of it decodes is shown");
  try {
    return oriented(toStill(*frame, name), header.orientation);
  } catch (const std::bad_alloc&) {
    throw Error(name + ": out of memory for its " + sizeText(frame->width, frame->height) + " picture");
  }
}

}  // namespace

std::int64_t pictureLimit(FrameSize frame)
{
  return std::max(kLeastLimit, 2 * std::int64_t{frame.width} * frame.height);
}

Still oriented(const Still& picture, int orientation)
{
  if (orientation <= 1 || orientation > 8) return picture;
  const bool swap = orientation >= 5;
  Still out;
  out.width = swap ? picture.height : picture.width;
  out.height = swap ? picture.width : picture.height;
  out.pixels.resize(picture.pixels.size());
  const int w = picture.width - 1;
  const int h = picture.height - 1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Where the stored (x, y) is shown, by the EXIF meaning of each value.
      int tx = x;
      int ty = y;
      switch (orientation) {
        case 2:
          tx = w - x;
          break;
        case 3:
          tx = w - x;
          ty = h - y;
          break;
        case 4:
          ty = h - y;
          break;
        case 5:
          tx = y;
          ty = x;
          break;
        case 6:
          tx = h - y;
          ty = x;
          break;
        case 7:
          tx = h - y;
          ty = w - x;
          break;
        case 8:
          tx = y;
          ty = w - x;
          break;
        default:
          break;
      }
      out.pixels[pixelIndex(tx, ty, out.width)] = picture.at(x, y);
    }
  }
  return out;
}

Still loadStill(const std::filesystem::path& file, FrameSize frame, const MessageSink& warn)
{
  const std::string name = quoted(file);
  av::InputContext format = openFile(file, name);
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw Error(name + ": not a picture");
  const AVStream& stream = *format->streams[index];
  const av::Packet packet(av_packet_alloc());
  if (!packet) throw Error(name + ": out of memory");
  for (;;) {
    const int rc = av_read_frame(format.get(), packet.get());
    if (rc < 0) throw Error(name + ": holds no picture (" + av::errorText(rc) + ")");
    if (packet->stream_index == index) break;
    av_packet_unref(packet.get());
  }
  return decodePicture(stream, *packet, frame, name, warn);
}

Still loadCover(const std::filesystem::path& audioFile, FrameSize frame, const MessageSink& warn)
{
  const std::string name = quoted(audioFile);
  av::InputContext format = openFile(audioFile, name);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& stream = *format->streams[i];
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && stream.attached_pic.size > 0) {
      return decodePicture(stream, stream.attached_pic, frame, name, warn);
    }
  }
  throw Error(name + ": has no cover picture (give --background IMAGE instead)");
}

}  // namespace trevo
