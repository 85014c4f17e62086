// Encoding and muxing with libavformat/libavcodec, pixel conversion to
// yuv420p with our own converter (to other formats with libswscale), and
// audio format conversion with libswresample.
#include "host/trevo/video_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "host/common/cpu_count.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/common/quoted.h"
#include "host/ffmpeg/ffmpeg_handles.h"
#include "host/video/yuv420_convert.h"

namespace trevo {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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

constexpr std::int64_t kAacBitRate = 192'000;
// Converted frames waiting for the encoder thread: enough to ride out the
// encoder's uneven pace (lookahead, keyframes) without holding much memory.
constexpr std::size_t kFramesInFlight = 8;
// Chunks of sound (one a frame) waiting for the audio encoder's thread.
constexpr std::size_t kSoundsInFlight = 16;
// swscale's own slice threads, for the formats it converts: at 720p four
// beat one by 2x, and eight gain nothing more while taking cores from the
// encoder (measured on 15 cores).
constexpr int kConversionThreads = 4;
constexpr std::int64_t kOpusBitRate = 160'000;

// The input's rate when the encoder takes it; else the lowest it takes
// above it, else its highest.
int pickSampleRate(const AVCodec* codec, int input)
{
  if (codec->supported_samplerates == nullptr) return input;
  int above = 0;
  int highest = 0;
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
    if (*r == input) return input;
    if (*r > input && (above == 0 || *r < above)) above = *r;
    highest = std::max(highest, *r);
  }
  return above != 0 ? above : highest;
}

std::string layoutName(const AVChannelLayout& layout)
{
  char text[128] = {};
  if (av_channel_layout_describe(&layout, text, sizeof text) < 0)
    return std::to_string(layout.nb_channels) + " channels";
  return text;
}

// The input's layout when the encoder takes it; else one of its layouts
// with as many channels (the same speakers under another name, such as 5.1
// with side or back surrounds); else the one with the most channels below
// the input's, else the smallest. True when the channel count changes.
bool pickLayout(const AVCodec* codec, const AVChannelLayout& input, AVChannelLayout* out)
{
  const AVChannelLayout* chosen = &input;
  if (codec->ch_layouts != nullptr) {
    const AVChannelLayout* same = nullptr;
    const AVChannelLayout* below = nullptr;
    const AVChannelLayout* smallest = nullptr;
    bool exact = false;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
      if (av_channel_layout_compare(l, &input) == 0) {
        exact = true;
        break;
      }
      if (same == nullptr && l->nb_channels == input.nb_channels) same = l;
      if (l->nb_channels < input.nb_channels && (below == nullptr || l->nb_channels > below->nb_channels)) below = l;
      if (smallest == nullptr || l->nb_channels < smallest->nb_channels) smallest = l;
    }
    if (!exact) chosen = same != nullptr ? same : below != nullptr ? below : smallest;
  }
  if (av_channel_layout_copy(out, chosen) < 0) throw Error("out of memory");
  return chosen->nb_channels != input.nb_channels;
}

AVSampleFormat pickSampleFormat(const AVCodec* codec)
{
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
  }
  return codec->sample_fmts[0];
}

const AVCodec* findEncoder(const char* name)
{
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) throw Error(std::string("this FFmpeg build has no ") + name + " encoder");
  return codec;
}

}  // namespace

bool isFramePattern(const std::string& name)
{
  std::array<char, 4096> out{};
  return av_get_frame_filename(out.data(), static_cast<int>(out.size()), name.c_str(), 0) == 0;
}

std::filesystem::path frameFileName(const std::filesystem::path& pattern, std::int64_t frame)
{
  std::array<char, 4096> out{};
  const std::string name = pattern.filename().string();
  if (av_get_frame_filename2(out.data(), static_cast<int>(out.size()), name.c_str(), static_cast<int>(frame), 0) < 0) {
    throw Error(quoted(pattern) + ": not a frame pattern like frame%05d.png");
  }
  return pattern.parent_path() / out.data();
}

OutputKind outputKindFor(const std::filesystem::path& output, const std::string& format)
{
  if (!format.empty()) {
    if (format == "matroska" || format == "mkv") return OutputKind::Matroska;
    if (format == "webm") return OutputKind::WebM;
    if (format == "mpegts" || format == "ts") return OutputKind::MpegTs;
    if (format == "y4m" || format == "yuv4mpegpipe") return OutputKind::Y4m;
    if (format == "mp4") return OutputKind::Mp4;
    throw UsageError("--format \"" + format + "\": not a container trevo writes (matroska, webm, mpegts, y4m, mp4)");
  }
  if (output == "-") return OutputKind::Matroska;
  std::string ext = output.extension().string();
  // A FIFO or a device named without an extension (/dev/null) streams like "-".
  std::error_code ec;
  const auto type = std::filesystem::status(output, ec).type();
  if (ext.empty() && (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::character)) {
    return OutputKind::Matroska;
  }
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".mp4") return OutputKind::Mp4;
  if (ext == ".mkv") return OutputKind::Matroska;
  if (ext == ".webm") return OutputKind::WebM;
  if (ext == ".y4m") return OutputKind::Y4m;
  if (ext == ".png") {
    return isFramePattern(output.filename().string()) ? OutputKind::PngSequence : OutputKind::Png;
  }
  throw UsageError(quoted(output) + ": unknown output type \"" + ext +
                   "\" (use .mp4, .mkv, .webm, .y4m or a pattern like frame%05d.png)");
}

bool isX264Preset(const std::string& name)
{
  return std::find(kX264Presets.begin(), kX264Presets.end(), name) != kX264Presets.end();
}

struct VideoWriter::Impl {
  std::filesystem::path file;
  OutputKind kind;
  VideoSettings settings;
  WriterTimings timings;

  av::OutputContext format;
  // The two encoder threads share the muxer.
  std::mutex muxer;
  av::Packet videoPacket{av_packet_alloc()};
  av::Packet audioPacket{av_packet_alloc()};

  av::CodecContext video;
  AVStream* videoStream = nullptr;
  // yuv420p is converted by our own code, straight from the caller's
  // buffer into the picture; anything else by swscale, whose source frame
  // wraps the caller's buffer (reference-counted, so swscale never copies
  // it) and is made again only when the buffer moves.
  bool ownConversion = false;
  av::Sws sws;
  av::Frame source;
  std::int64_t videoPts = 0;

  av::CodecContext audio;
  AVStream* audioStream = nullptr;
  av::Swr resampler;
  av::AudioFifo fifo;
  av::Frame sound{av_frame_alloc()};
  std::vector<std::uint8_t> staging;
  std::vector<const std::uint8_t*> soundPlanes;
  std::vector<std::string> notes;
  int audioFrameSize = 0;
  std::int64_t audioPts = 0;

  // What one encoder thread is given, in order: a picture, a chunk of
  // sound, or the end.
  struct Work {
    av::Frame picture;
    std::vector<std::vector<float>> channels;  // sound: one plane per channel
    bool end = false;
  };
  // A fixed ring of work slots from the caller to one encoder thread. The
  // caller fills the slot after the ones in use and the thread encodes the
  // oldest; a slot keeps its picture and its sample buffers for the next
  // round, so that once every slot has been used nothing is allocated or
  // copied but the samples themselves.
  struct Lane {
    std::vector<Work> slots;
    std::size_t first = 0;           // the oldest slot in use
    std::size_t used = 0;            // slots filled and not yet encoded (the oldest may be encoding)
    std::condition_variable filled;  // a slot came in, or the writer is aborting
    std::condition_variable freed;   // a slot was encoded, or an encoder failed
    std::thread thread;
    double seconds = 0;  // the thread's time encoding and muxing

    explicit Lane(std::size_t count) : slots(count) {}
    // The slot after those in use; read under the mutex.
    Work& next() { return slots[(first + used) % slots.size()]; }
  };
  std::mutex mutex;  // guards both lanes' first and used, failure and aborting
  Lane pictures{kFramesInFlight};
  Lane sounds{kSoundsInFlight};
  std::exception_ptr failure;  // the first encoder thread's error, if any
  bool aborting = false;
  bool finished = false;

  Impl(const std::filesystem::path& f, OutputKind k, const VideoSettings& s) : file(f), kind(k), settings(s)
  {
    if (!videoPacket || !audioPacket || !sound) throw Error("out of memory");
  }

  ~Impl()
  {
    abort();
    for (Lane* lane : {&pictures, &sounds}) {
      if (lane->thread.joinable()) lane->thread.join();
    }
  }

  // Wakes every waiter on both lanes, after a change to failure or aborting.
  void wakeAll()
  {
    for (Lane* lane : {&pictures, &sounds}) {
      lane->filled.notify_all();
      lane->freed.notify_all();
    }
  }

  // Stops both encoder threads at their next slot.
  void abort()
  {
    {
      const std::lock_guard lock(mutex);
      aborting = true;
    }
    wakeAll();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::string where() const { return file == "-" ? "writing to standard output" : "writing " + quoted(file); }

  // "file:" keeps a name with a colon from being read as a protocol.
  std::string url() const { return file == "-" ? "pipe:1" : "file:" + file.string(); }

  void openContainer()
  {
    const char* formatName = "mp4";
    switch (kind) {
      case OutputKind::Mp4:
        formatName = "mp4";
        break;
      case OutputKind::Matroska:
        formatName = "matroska";
        break;
      case OutputKind::WebM:
        formatName = "webm";
        break;
      case OutputKind::MpegTs:
        formatName = "mpegts";
        break;
      case OutputKind::PngSequence:
      case OutputKind::Png:
        formatName = "image2";
        break;
      case OutputKind::Y4m:
        formatName = "yuv4mpegpipe";
        break;
    }
    AVFormatContext* raw = nullptr;
    av::check(avformat_alloc_output_context2(&raw, nullptr, formatName, url().c_str()), where());
    format.reset(raw);
    for (const auto& [key, value] : settings.tags) {
      av::check(av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0), where());
    }
  }

  void openVideo()
  {
    const bool png = isPng(kind);
    // YUV4MPEG2 takes the pictures themselves, wrapped as packets.
    const AVCodec* codec = findEncoder(png                        ? "png"
                                       : kind == OutputKind::WebM ? "libvpx-vp9"
                                       : kind == OutputKind::Y4m  ? "wrapped_avframe"
                                                                  : "libx264");
    video.reset(avcodec_alloc_context3(codec));
    if (!video) throw Error("out of memory");

    AVRational rate{};
    av_reduce(&rate.num, &rate.den, settings.rate.num, settings.rate.den, INT32_MAX);
    video->width = settings.width;
    video->height = settings.height;
    video->framerate = rate;
    video->time_base = av_inv_q(rate);
    video->pix_fmt = png                                            ? AV_PIX_FMT_RGB24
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
    ownConversion = video->pix_fmt == AV_PIX_FMT_YUV420P;
    // Each chroma sample is the mean of its 2 x 2 pixels: it sits at their centre.
    if (ownConversion) video->chroma_sample_location = AVCHROMA_LOC_CENTER;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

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
    }
    av::check(avcodec_open2(video.get(), codec, nullptr), where() + ": opening the " + codec->name + " encoder");

    videoStream = avformat_new_stream(format.get(), nullptr);
    if (videoStream == nullptr) throw Error("out of memory");
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = rate;
    videoStream->r_frame_rate = rate;
    av::check(avcodec_parameters_from_context(videoStream->codecpar, video.get()), where());

    if (!ownConversion) openScaler();
  }

  void openScaler()
  {
    // The module's words are 0x00RRGGBB in native byte order; 0RGB32 names
    // exactly that (BGR0 in memory on little-endian machines).
    sws.reset(sws_alloc_context());
    if (!sws) throw Error("out of memory");
    av_opt_set_int(sws.get(), "srcw", settings.width, 0);
    av_opt_set_int(sws.get(), "srch", settings.height, 0);
    av_opt_set_int(sws.get(), "src_format", AV_PIX_FMT_0RGB32, 0);
    av_opt_set_int(sws.get(), "dstw", settings.width, 0);
    av_opt_set_int(sws.get(), "dsth", settings.height, 0);
    av_opt_set_int(sws.get(), "dst_format", video->pix_fmt, 0);
    av_opt_set_int(sws.get(), "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(sws.get(), "threads", std::clamp(usableCpuCount(), 1, kConversionThreads), 0);
    av::check(sws_init_context(sws.get(), nullptr, nullptr),
              where() + ": no pixel conversion to " + av_get_pix_fmt_name(video->pix_fmt));
    if (video->color_range == AVCOL_RANGE_MPEG) {
      // Full-range RGB in, limited-range BT.709 out, matching the tags above.
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(sws.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
  }

  // The source frame for swscale over the caller's buffer, which the caller
  // keeps: the buffer's free does nothing.
  void wrapSource(const std::uint32_t* pixels, int pitch)
  {
    // swscale only reads the source; the cast is its API's, not a write.
    auto* data = reinterpret_cast<std::uint8_t*>(const_cast<std::uint32_t*>(pixels));
    if (source && source->data[0] == data && source->linesize[0] == pitch * 4) return;
    av::Frame frame{av_frame_alloc()};
    if (!frame) throw Error("out of memory");
    frame->format = AV_PIX_FMT_0RGB32;
    frame->width = settings.width;
    frame->height = settings.height;
    frame->data[0] = data;
    frame->linesize[0] = pitch * 4;
    const auto bytes = static_cast<std::size_t>(pitch) * 4 * static_cast<std::size_t>(settings.height);
    frame->buf[0] = av_buffer_create(
        data, bytes, [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (frame->buf[0] == nullptr) throw Error("out of memory");
    source = std::move(frame);
  }

  static Yuv420Planes planesOf(const AVFrame* picture)
  {
    return {picture->data[0],     picture->data[1],     picture->data[2],
            picture->linesize[0], picture->linesize[1], picture->linesize[2]};
  }

  void convert(const std::uint32_t* pixels, int pitch, AVFrame* picture)
  {
    if (ownConversion) {
      convertToYuv420(Bgr0Image{pixels, settings.width, settings.height, pitch}, planesOf(picture));
      return;
    }
    wrapSource(pixels, pitch);
    av::check(sws_scale_frame(sws.get(), picture, source.get()), where() + ": pixel conversion");
  }

  void openAudio()
  {
    const AVCodec* codec = findEncoder(kind == OutputKind::WebM ? "libopus" : "aac");
    audio.reset(avcodec_alloc_context3(codec));
    if (!audio) throw Error("out of memory");
    av::ChannelLayout given;
    if (settings.sound.layout != 0) {
      av::check(av_channel_layout_from_mask(&given.value, settings.sound.layout), where());
    } else {
      av_channel_layout_default(&given.value, settings.sound.channels);
    }
    const char* codecName = kind == OutputKind::WebM ? "Opus" : "AAC";
    if (pickLayout(codec, given.value, &audio->ch_layout)) {
      notes.push_back("sound track: " + layoutName(given.value) + " mixed to " + layoutName(audio->ch_layout) +
                      " (the most " + codecName + " carries here)");
    }
    audio->sample_rate = pickSampleRate(codec, settings.sound.rate);
    if (audio->sample_rate != settings.sound.rate) {
      notes.push_back("sound track: " + std::to_string(settings.sound.rate) + " Hz resampled to " +
                      std::to_string(audio->sample_rate) + " Hz, the nearest rate " + codecName + " carries");
    }
    audio->sample_fmt = pickSampleFormat(codec);
    // The stereo rates, shared out over the channels.
    audio->bit_rate =
        (kind == OutputKind::WebM ? kOpusBitRate : kAacBitRate) * std::max(audio->ch_layout.nb_channels, 2) / 2;
    audio->time_base = AVRational{1, audio->sample_rate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av::check(avcodec_open2(audio.get(), codec, nullptr), where() + ": opening the " + codec->name + " encoder");

    audioStream = avformat_new_stream(format.get(), nullptr);
    if (audioStream == nullptr) throw Error("out of memory");
    audioStream->time_base = audio->time_base;
    av::check(avcodec_parameters_from_context(audioStream->codecpar, audio.get()), where());

    SwrContext* swr = nullptr;
    av::check(swr_alloc_set_opts2(&swr, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &given.value,
                                  AV_SAMPLE_FMT_FLTP, settings.sound.rate, 0, nullptr),
              where());
    resampler.reset(swr);
    av::check(swr_init(resampler.get()), where() + ": audio conversion");

    audioFrameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    fifo.reset(av_audio_fifo_alloc(audio->sample_fmt, audio->ch_layout.nb_channels, audioFrameSize * 4));
    if (!fifo) throw Error("out of memory");

    sound->format = audio->sample_fmt;
    sound->sample_rate = audio->sample_rate;
    sound->nb_samples = audioFrameSize;
    av::check(av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout), where());
    av::check(av_frame_get_buffer(sound.get(), 0), where());
  }

  void writeHeader()
  {
    if ((format->oformat->flags & AVFMT_NOFILE) == 0) {
      av::check(avio_open(&format->pb, url().c_str(), AVIO_FLAG_WRITE), where());
    }
    AVDictionary* options = nullptr;
    if (kind == OutputKind::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    // Sequence files are numbered by frame, from 0, so file n shows time n / fps.
    if (kind == OutputKind::PngSequence) av_dict_set(&options, "start_number", "0", 0);
    if (kind == OutputKind::Png) av_dict_set(&options, "update", "1", 0);
    const int result = avformat_write_header(format.get(), &options);
    av_dict_free(&options);
    av::check(result, where());
  }

  // Moves every packet the encoder has ready into the muxer.
  void drain(AVCodecContext* encoder, AVStream* stream)
  {
    AVPacket* packet = encoder == video.get() ? videoPacket.get() : audioPacket.get();
    for (;;) {
      const int result = avcodec_receive_packet(encoder, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      av::check(result, where());
      // Each video packet lasts one frame, so the stream ends exactly at
      // frames / fps however the muxer stores durations.
      if (encoder == video.get() && packet->duration == 0) packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const std::lock_guard lock(muxer);
      av::check(av_interleaved_write_frame(format.get(), packet), where());
    }
  }

  void encodeAudio(int samples)
  {
    av::check(av_frame_make_writable(sound.get()), where());
    sound->nb_samples = samples;
    if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound->data), samples) != samples) {
      throw Error(where() + ": audio buffer underrun");
    }
    sound->pts = audioPts;
    audioPts += samples;
    av::check(avcodec_send_frame(audio.get(), sound.get()), where());
    drain(audio.get(), audioStream);
  }

  // Resamples count samples (or flushes the resampler when planes is null)
  // into the FIFO, and encodes every whole encoder frame in it.
  void pushAudio(const std::uint8_t* const* planes, int count)
  {
    const int capacity = swr_get_out_samples(resampler.get(), count);
    if (capacity > 0) {
      const int channels = audio->ch_layout.nb_channels;
      int lineSize = 0;
      const int bytes = av_samples_get_buffer_size(&lineSize, channels, capacity, audio->sample_fmt, 1);
      av::check(bytes, where());
      staging.resize(static_cast<std::size_t>(bytes));
      std::array<std::uint8_t*, AV_NUM_DATA_POINTERS> out{};
      av::check(av_samples_fill_arrays(out.data(), &lineSize, staging.data(), channels, capacity, audio->sample_fmt, 1),
                where());
      const int got = av::check(
          swr_convert(resampler.get(), out.data(), capacity, const_cast<const std::uint8_t**>(planes), count), where());
      if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(out.data()), got) != got) {
        throw Error("out of memory");
      }
    }
    while (av_audio_fifo_size(fifo.get()) >= audioFrameSize) encodeAudio(audioFrameSize);
  }

  void finishAudio()
  {
    pushAudio(nullptr, 0);
    const int rest = av_audio_fifo_size(fifo.get());
    if (rest > 0) {
      const bool shortFrameOk =
          (audio->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
      if (!shortFrameOk) {
        // Pad the last frame with silence up to the encoder's frame size.
        av::check(av_frame_make_writable(sound.get()), where());
        av_samples_set_silence(sound->data, 0, audioFrameSize, audio->ch_layout.nb_channels, audio->sample_fmt);
        const int read = av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound->data), rest);
        if (read != rest) throw Error(where() + ": audio buffer underrun");
        sound->nb_samples = audioFrameSize;
        sound->pts = audioPts;
        audioPts += audioFrameSize;
        av::check(avcodec_send_frame(audio.get(), sound.get()), where());
        drain(audio.get(), audioStream);
      } else {
        encodeAudio(rest);
      }
    }
    av::check(avcodec_send_frame(audio.get(), nullptr), where());
    drain(audio.get(), audioStream);
  }

  void encodePicture(AVFrame* frame)
  {
    frame->pts = videoPts++;
    av::check(avcodec_send_frame(video.get(), frame), where());
    drain(video.get(), videoStream);
  }

  void encodeAudioChunk(const std::vector<std::vector<float>>& channels)
  {
    soundPlanes.clear();
    for (const auto& c : channels) soundPlanes.push_back(reinterpret_cast<const std::uint8_t*>(c.data()));
    pushAudio(soundPlanes.data(), static_cast<int>(channels.front().size()));
  }

  void finishVideo()
  {
    av::check(avcodec_send_frame(video.get(), nullptr), where());
    drain(video.get(), videoStream);
  }

  // After both encoders are flushed.
  void writeTrailer()
  {
    av::check(av_write_trailer(format.get()), where());
    if (format->pb != nullptr) av::check(avio_closep(&format->pb), where());
  }

  // An encoder thread: encodes and muxes its lane in order, so that
  // rendering and conversion of the next frames overlap with it, and video
  // and sound with each other.
  void encodeLoop(Lane& lane)
  {
    for (;;) {
      Work* work = nullptr;
      {
        std::unique_lock lock(mutex);
        lane.filled.wait(lock, [&] { return lane.used > 0 || aborting; });
        if (aborting) return;
        work = &lane.slots[lane.first];
      }
      const auto start = Clock::now();
      bool failed = false;
      try {
        if (work->end) {
          if (&lane == &pictures) {
            finishVideo();
          } else {
            finishAudio();
          }
        } else if (work->picture) {
          encodePicture(work->picture.get());
        } else {
          encodeAudioChunk(work->channels);
        }
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
      lane.seconds += secondsSince(start);
      const bool end = work->end;
      {
        const std::lock_guard lock(mutex);
        lane.first = (lane.first + 1) % lane.slots.size();
        --lane.used;
      }
      lane.freed.notify_one();
      if (failed) wakeAll();
      if (end || failed) return;
    }
  }

  void rethrowFailure()
  {
    const std::lock_guard lock(mutex);
    if (failure) std::rethrow_exception(failure);
  }

  // The lane's next free slot, waiting while every slot is in use; throws
  // an encoder thread's error instead.
  Work& freeSlot(Lane& lane)
  {
    const auto start = Clock::now();
    std::unique_lock lock(mutex);
    lane.freed.wait(lock, [&] { return lane.used < lane.slots.size() || failure; });
    if (failure) std::rethrow_exception(failure);
    timings.waiting += secondsSince(start);
    // Under the lock: the encoder thread moves first and used together.
    return lane.next();
  }

  // Hands the slot that freeSlot gave to the lane's thread.
  void submit(Lane& lane)
  {
    {
      const std::lock_guard lock(mutex);
      ++lane.used;
    }
    lane.filled.notify_one();
  }

  // The picture of a free slot, made on the slot's first use.
  AVFrame* pictureOf(Work& work)
  {
    if (!work.picture) {
      work.picture.reset(av_frame_alloc());
      if (!work.picture) throw Error("out of memory");
      work.picture->format = video->pix_fmt;
      work.picture->width = video->width;
      work.picture->height = video->height;
      av::check(av_frame_get_buffer(work.picture.get(), 0), where());
    }
    // An encoder that still holds a reference would see the picture change:
    // then this copies (none of ours keeps one past its send).
    av::check(av_frame_make_writable(work.picture.get()), where());
    return work.picture.get();
  }

  void startThreads()
  {
    pictures.thread = std::thread([this] { encodeLoop(pictures); });
    if (audio) sounds.thread = std::thread([this] { encodeLoop(sounds); });
  }
};

VideoWriter::VideoWriter(const std::filesystem::path& file, OutputKind kind, const VideoSettings& settings)
    : impl_(std::make_unique<Impl>(file, kind, settings))
{
  impl_->openContainer();
  impl_->openVideo();
  if (hasAudio(kind)) impl_->openAudio();
  impl_->writeHeader();
  impl_->startThreads();
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::writeVideoFrame(const std::uint32_t* pixels, int pitch)
{
  Impl& w = *impl_;
  Impl::Work& work = w.freeSlot(w.pictures);
  AVFrame* picture = w.pictureOf(work);
  const auto start = Clock::now();
  w.convert(pixels, pitch, picture);
  w.timings.conversion += secondsSince(start);
  w.submit(w.pictures);
}

bool VideoWriter::writeVideoFrameAndClear(std::uint32_t* pixels, int pitch)
{
  Impl& w = *impl_;
  if (!w.ownConversion) {
    writeVideoFrame(pixels, pitch);
    return false;
  }
  Impl::Work& work = w.freeSlot(w.pictures);
  AVFrame* picture = w.pictureOf(work);
  const auto start = Clock::now();
  convertToYuv420AndClear(Bgr0Buffer{pixels, w.settings.width, w.settings.height, pitch}, Impl::planesOf(picture));
  w.timings.conversion += secondsSince(start);
  w.submit(w.pictures);
  return true;
}

void VideoWriter::writeSound(const float* const* planes, std::size_t count)
{
  Impl& w = *impl_;
  if (!w.audio || count == 0) return;
  Impl::Work& work = w.freeSlot(w.sounds);
  work.channels.resize(static_cast<std::size_t>(w.settings.sound.channels));
  for (std::size_t c = 0; c < work.channels.size(); ++c) work.channels[c].assign(planes[c], planes[c] + count);
  w.submit(w.sounds);
}

void VideoWriter::writeAudio(const float* left, const float* right, std::size_t count)
{
  if (impl_->settings.sound.channels != 2)
    throw Error("the writer was set up for " + std::to_string(impl_->settings.sound.channels) + " channels");
  const float* planes[2] = {left, right};
  writeSound(planes, count);
}

const std::vector<std::string>& VideoWriter::notes() const noexcept
{
  return impl_->notes;
}

void VideoWriter::finish()
{
  Impl& w = *impl_;
  if (w.finished) return;
  w.finished = true;
  for (Impl::Lane* lane : {&w.pictures, &w.sounds}) {
    if (!lane->thread.joinable()) continue;
    try {
      Impl::Work& end = w.freeSlot(*lane);
      end.end = true;
      w.submit(*lane);
    } catch (...) {
      // An encoder failed: stop the other thread too; the rethrow below
      // reports the failure.
      w.abort();
      break;
    }
  }
  for (Impl::Lane* lane : {&w.pictures, &w.sounds}) {
    if (lane->thread.joinable()) lane->thread.join();
  }
  w.rethrowFailure();
  w.writeTrailer();
  w.timings.encoding = w.pictures.seconds;
  w.timings.audioEncoding = w.sounds.seconds;
}

const WriterTimings& VideoWriter::timings() const noexcept
{
  return impl_->timings;
}

}  // namespace trevo
