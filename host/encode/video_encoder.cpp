// Video encoder settings (libavcodec, with x264's and libvpx's options) and
// the pixel conversion: our own to yuv420p, libswscale to other formats.
#include "host/encode/video_encoder.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "host/common/cpu_count.h"
#include "host/pixels/yuv420.h"

namespace trevo {
namespace {

constexpr std::array kX264Presets = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                     "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Defaults chosen for a picture of sharp points on black, which compresses
// badly at the encoders' own defaults.
constexpr int kDefaultX264Crf = 20;
constexpr const char* kDefaultX264Preset = "medium";
constexpr int kDefaultVp9Crf = 30;
// libvpx's good-quality mode tops out at speed 5 (higher values act as 5)
// and even there encodes 720p below real time on four cores; its realtime
// mode at 6 to 8 is several times faster at the same crf quality (PSNR
// within 0.03 dB on our frames) for 10 to 30 % more bits.
constexpr int kDefaultVp9Speed = 7;
constexpr int kFirstRealtimeVp9Speed = 6;
// libvpx's limits: at most 16 threads, tile columns at least 256 pixels
// wide and at most 64 of them (given as log2).
constexpr int kMaxVp9Threads = 16;
constexpr int kMinVp9TileWidth = 256;
constexpr int kMaxVp9TileColumnsLog2 = 6;
// swscale's own slice threads, for the formats it converts: at 720p four
// beat one by 2x, and eight gain nothing more while taking cores from the
// encoder (measured on 15 cores).
constexpr int kConversionThreads = 4;

const AVCodec* findEncoder(const char* name)
{
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) throw Error(std::string("this FFmpeg build has no ") + name + " encoder");
  return codec;
}

Yuv420Planes planesOf(const AVFrame& picture)
{
  return {picture.data[0],     picture.data[1],     picture.data[2],
          picture.linesize[0], picture.linesize[1], picture.linesize[2]};
}

}  // namespace

bool isX264Preset(const std::string& name)
{
  return std::find(kX264Presets.begin(), kX264Presets.end(), name) != kX264Presets.end();
}

av::CodecContext openVideoEncoder(OutputKind kind, const VideoSettings& settings, bool globalHeader,
                                  const std::string& where)
{
  const bool png = isPng(kind);
  // YUV4MPEG2 takes the pictures themselves, wrapped as packets.
  const AVCodec* codec = findEncoder(png                        ? "png"
                                     : kind == OutputKind::WebM ? "libvpx-vp9"
                                     : kind == OutputKind::Y4m  ? "wrapped_avframe"
                                                                : "libx264");
  av::CodecContext video(avcodec_alloc_context3(codec));
  if (!video) throw Error("out of memory");

  AVRational rate{};
  av_reduce(&rate.num, &rate.den, settings.rate.num, settings.rate.den, INT32_MAX);
  video->width = settings.width;
  video->height = settings.height;
  video->framerate = rate;
  video->time_base = av_inv_q(rate);
  video->pix_fmt = png && settings.alpha                          ? AV_PIX_FMT_RGBA
                   : png                                          ? AV_PIX_FMT_RGB24
                   : settings.pixelFormat == PixelFormat::Yuv444p ? AV_PIX_FMT_YUV444P
                                                                  : AV_PIX_FMT_YUV420P;
  // 0 lets x264 size its thread pool itself, from the processors of the
  // affinity mask (trevo render counts 7 threads in all under taskset -c
  // 0,1 and 31 on 15 processors); VP9 is given its count below.
  video->thread_count = 0;
  if (!png) {
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_BT709;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_BT709;
  }
  // Each chroma sample of our own conversion is the mean of its 2 x 2
  // pixels: it sits at their centre.
  if (video->pix_fmt == AV_PIX_FMT_YUV420P) video->chroma_sample_location = AVCHROMA_LOC_CENTER;
  if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (settings.keyframeInterval) {
    video->gop_size = *settings.keyframeInterval;
    video->keyint_min = *settings.keyframeInterval;
  }

  if (kind == OutputKind::WebM) {
    video->bit_rate = 0;  // constant quality: crf alone decides
    av_opt_set_int(video->priv_data, "crf", settings.crf.value_or(kDefaultVp9Crf), 0);
    const int speed = settings.preset.empty() ? kDefaultVp9Speed : std::stoi(settings.preset);
    av_opt_set_int(video->priv_data, "cpu-used", speed, 0);
    av_opt_set(video->priv_data, "deadline", speed >= kFirstRealtimeVp9Speed ? "realtime" : "good", 0);
    // Threads share the work by tile columns and, within them, by rows;
    // without row-mt and tiles libvpx uses one core whatever it is given.
    av_opt_set_int(video->priv_data, "row-mt", 1, 0);
    int tilesLog2 = 0;
    while (tilesLog2 < kMaxVp9TileColumnsLog2 && settings.width >= (kMinVp9TileWidth << (tilesLog2 + 1))) ++tilesLog2;
    av_opt_set_int(video->priv_data, "tile-columns", tilesLog2, 0);
    // As many threads as the process has cores, up to libvpx's limit.
    video->thread_count = std::min(usableCpuCount(), kMaxVp9Threads);
  } else if (!png && kind != OutputKind::Y4m) {
    av_opt_set(video->priv_data, "preset", settings.preset.empty() ? kDefaultX264Preset : settings.preset.c_str(), 0);
    av_opt_set_int(video->priv_data, "crf", settings.crf.value_or(kDefaultX264Crf), 0);
    // No keyframes at scene cuts either: where they fall depends on where
    // the encoder started.
    if (settings.keyframeInterval) av_opt_set(video->priv_data, "x264-params", "scenecut=0", 0);
  }
  av::check(avcodec_open2(video.get(), codec, nullptr), where + ": opening the " + codec->name + " encoder");
  return video;
}

PictureConverter::PictureConverter(const AVCodecContext& encoder, const std::string& where)
    : width_(encoder.width), height_(encoder.height), where_(where), own_(encoder.pix_fmt == AV_PIX_FMT_YUV420P)
{
  if (own_) return;
  // The module's words are 0x00RRGGBB in native byte order; 0RGB32 names
  // exactly that (BGR0 in memory on little-endian machines).
  sws_.reset(sws_alloc_context());
  if (!sws_) throw Error("out of memory");
  av_opt_set_int(sws_.get(), "srcw", width_, 0);
  av_opt_set_int(sws_.get(), "srch", height_, 0);
  // With alpha the top byte of each word is it: RGB32 names 0xAARRGGBB.
  sourceFormat_ = encoder.pix_fmt == AV_PIX_FMT_RGBA ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_0RGB32;
  av_opt_set_int(sws_.get(), "src_format", sourceFormat_, 0);
  av_opt_set_int(sws_.get(), "dstw", width_, 0);
  av_opt_set_int(sws_.get(), "dsth", height_, 0);
  av_opt_set_int(sws_.get(), "dst_format", encoder.pix_fmt, 0);
  av_opt_set_int(sws_.get(), "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(sws_.get(), "threads", std::clamp(usableCpuCount(), 1, kConversionThreads), 0);
  av::check(sws_init_context(sws_.get(), nullptr, nullptr),
            where + ": no pixel conversion to " + av_get_pix_fmt_name(encoder.pix_fmt));
  if (encoder.color_range == AVCOL_RANGE_MPEG) {
    // Full-range RGB in, limited-range BT.709 out, matching the encoder's tags.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
}

// The source frame for swscale over the caller's buffer, which the caller
// keeps: the buffer's free does nothing.
void PictureConverter::wrapSource(const std::uint32_t* pixels, int pitch)
{
  // swscale only reads the source; the cast is its API's, not a write.
  auto* data = reinterpret_cast<std::uint8_t*>(const_cast<std::uint32_t*>(pixels));
  if (source_ && source_->data[0] == data && source_->linesize[0] == pitch * 4) return;
  av::Frame frame{av_frame_alloc()};
  if (!frame) throw Error("out of memory");
  frame->format = sourceFormat_;
  frame->width = width_;
  frame->height = height_;
  frame->data[0] = data;
  frame->linesize[0] = pitch * 4;
  const auto bytes = static_cast<std::size_t>(pitch) * 4 * static_cast<std::size_t>(height_);
  frame->buf[0] = av_buffer_create(
      data, bytes, [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
  if (frame->buf[0] == nullptr) throw Error("out of memory");
  source_ = std::move(frame);
}

void PictureConverter::convert(const std::uint32_t* pixels, int pitch, AVFrame& picture)
{
  if (own_) {
    convertToYuv420(Bgr0Image{pixels, width_, height_, pitch}, planesOf(picture));
    return;
  }
  wrapSource(pixels, pitch);
  av::check(sws_scale_frame(sws_.get(), &picture, source_.get()), where_ + ": pixel conversion");
}

void PictureConverter::convertAndClear(std::uint32_t* pixels, int pitch, AVFrame& picture)
{
  convertToYuv420AndClear(Bgr0Buffer{pixels, width_, height_, pitch}, planesOf(picture));
}

}  // namespace trevo
