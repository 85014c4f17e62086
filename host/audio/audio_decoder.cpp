// Decoding any audio file FFmpeg reads into the working format, a packet at a
// time, and the checks that turn a bad file into one clear line.
#include "host/audio/audio_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "host/audio/seek_before.h"
#include "host/audio/sound_track.h"
#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/ffmpeg/ffmpeg_handles.h"

namespace trevo {
namespace {

std::string secondsText(double s)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string displayName(const std::filesystem::path& file)
{
  const std::u8string u8 = file.u8string();
  return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

// Checks that the file is there and readable before FFmpeg sees it, so the
// message says which of the two it is.
void checkReadable(const std::filesystem::path& file, const std::string& name)
{
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) throw Error(name + ": no such file");
  if (std::filesystem::is_directory(status)) throw Error(name + ": is a folder, not an audio file");
  // Opening a FIFO to try it would let its writer in, and closing it again
  // would hand the writer a broken pipe; access() asks without opening.
  if (!std::filesystem::is_regular_file(status)) {
    if (::access(file.c_str(), R_OK) != 0) throw Error(name + ": cannot be read (" + std::strerror(errno) + ")");
    return;
  }
  std::FILE* probe = std::fopen(file.c_str(), "rb");
  if (probe == nullptr) throw Error(name + ": cannot be read (" + std::strerror(errno) + ")");
  std::fclose(probe);
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(file, ec) == 0)
    throw Error(name + ": empty file");
}

// Reads n bytes at offset into out; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t n)>;

// The data size SoX writes when it cannot go back to fill in the real one;
// its fact chunk then counts the whole blocks of that size.
constexpr std::uint32_t kSoxUnknownBytes = 0x7FFFF000u;

// A RIFF WAVE file states its data size in the header, but the demuxer clips
// it to the file's size, which hides a cut. The stated size, in bytes, when
// the header is plain RIFF and the writer filled it in.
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

// The length the container claims, when it knows rather than guesses.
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

// Lets a signal end a blocking read, a probe or a seek inside libavformat.
extern "C" int interruptCallback(void*)
{
  return interruptSignal() != 0 ? 1 : 0;
}

// A file in memory, read through a custom AVIOContext.
struct MemoryInput {
  std::span<const std::uint8_t> bytes;
  std::int64_t position = 0;

  static int read(void* opaque, std::uint8_t* buffer, int size)
  {
    auto& in = *static_cast<MemoryInput*>(opaque);
    const auto left = static_cast<std::int64_t>(in.bytes.size()) - in.position;
    if (left <= 0) return AVERROR_EOF;
    const auto n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, in.bytes.data() + in.position, static_cast<std::size_t>(n));
    in.position += n;
    return n;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
  {
    auto& in = *static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<std::int64_t>(in.bytes.size());
    if ((whence & AVSEEK_SIZE) != 0) return size;
    std::int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        to += in.position;
        break;
      case SEEK_END:
        to += size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (to < 0 || to > size) return AVERROR(EINVAL);
    in.position = to;
    return to;
  }
};

struct AvioDeleter {
  void operator()(AVIOContext* io) const noexcept
  {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

}  // namespace

struct AudioDecoder::Impl {
  std::string name;
  std::optional<int> audioStream;
  std::int64_t start = 0;
  MessageSink warn;
  ReadAt readAt;

  std::unique_ptr<MemoryInput> memory;
  std::unique_ptr<AVIOContext, AvioDeleter> io;
  av::InputContext format;
  int index = -1;
  AVStream* stream = nullptr;
  av::CodecContext decoder;
  av::Packet packet{av_packet_alloc()};
  av::Frame frame{av_frame_alloc()};
  std::optional<double> declared;

  // The resampler, reconfigured when a stream changes its format mid-way.
  av::Swr swr;
  av::ChannelLayout layout;
  int sourceFormat = -1;
  int sourceRate = 0;
  std::vector<float> convertedLeft, convertedRight;

  // Working samples decoded but not yet handed out, from pendingAt on.
  std::vector<float> pendingLeft, pendingRight;
  std::size_t pendingAt = 0;
  // The working sample that the resampler's next output sample is.
  std::int64_t position = 0;
  bool positionKnown = true;  // false until the first frame after a seek
  // Source samples still to drop from the next frames, so that the resampler
  // starts on a sample whose time is a whole number of working samples.
  std::int64_t sourceSkip = 0;
  bool anyDecoded = false;
  bool ended = false;
  bool reported = false;

  // Damage is noted, skipped, and reported once at the end.
  std::optional<double> firstDamage;
  int damagedPackets = 0;
  bool brokeOff = false;

  void open(const std::string& url, const AVInputFormat* forced)
  {
    if (!packet || !frame) throw Error(name + ": out of memory");
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) throw Error(name + ": out of memory");
    raw->interrupt_callback = {interruptCallback, nullptr};
    if (io) {
      raw->pb = io.get();
      raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int rc = avformat_open_input(&raw, url.c_str(), forced, nullptr);  // frees raw on failure
    format.reset(raw);
    throwIfInterrupted();
    if (rc < 0) throw Error(name + ": not an audio file (" + av::errorText(rc) + ")");
    rc = avformat_find_stream_info(format.get(), nullptr);
    throwIfInterrupted();
    if (rc < 0) throw Error(name + ": not an audio file (" + av::errorText(rc) + ")");

    const ChosenStream chosen = chooseAudioStream(*format, audioStream, name);
    index = chosen.index;
    const AVCodec* codec = chosen.decoder;
    stream = format->streams[index];
    // Only the audio stream's packets are wanted; the demuxer may skip the rest.
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    checkRate(stream->codecpar->sample_rate);

    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder) throw Error(name + ": out of memory");
    rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (rc >= 0) {
      decoder->pkt_timebase = stream->time_base;
      rc = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (rc < 0) throw Error(name + ": cannot open the " + codec->name + " decoder (" + av::errorText(rc) + ")");
    declared = declaredSeconds(readAt, *format, *stream);
    seekToStart();
  }

  void checkRate(int rate) const
  {
    if (rate > kMaxInputRate)
      throw Error(name + ": sample rate " + std::to_string(rate) + " Hz is above " +
                  std::to_string(kMaxInputRate / 1000) + " kHz (a damaged or false header)");
    // 0 (no rate stated) is left to the first frame's own check.
    if (rate > 0 && rate < kMinInputRate)
      throw Error(name + ": sample rate " + std::to_string(rate) + " Hz is below " +
                  std::to_string(kMinInputRate / 1000) + " kHz (a damaged or false header)");
  }

  // Lands the demuxer a little before the start, or decodes from the
  // beginning when that is near or the input cannot seek.
  void seekToStart()
  {
    position = 0;
    if (stream->codecpar->sample_rate <= 0) return;
    switch (seekBefore(*format, *stream, static_cast<double>(start) / kWorkingRate)) {
      case SeekOutcome::NotTried:
        return;
      case SeekOutcome::Failed:
        throwIfInterrupted();
        rewind();
        return;
      case SeekOutcome::Landed:
        avcodec_flush_buffers(decoder.get());
        positionKnown = false;
        return;
    }
  }

  // Back to the beginning after a seek that went wrong; decoding then runs
  // forward to the start.
  void rewind()
  {
    avformat_seek_file(format.get(), index, INT64_MIN, INT64_MIN, INT64_MIN, 0);
    avcodec_flush_buffers(decoder.get());
    swr.reset();
    sourceFormat = -1;
    position = 0;
    positionKnown = true;
    sourceSkip = 0;
    pendingLeft.clear();
    pendingRight.clear();
    pendingAt = 0;
  }

  // Places the first frame after a seek on the working timeline. False when
  // the seek landed past the start or the frame has no time: decode from
  // the beginning instead.
  bool placeFirstFrame(const AVFrame& f)
  {
    const std::int64_t pts = f.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || f.sample_rate <= 0) return false;
    const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const AVRational tb = stream->time_base;
    // The frame's first source sample, counted from the stream's start.
    const std::int64_t first =
        av_rescale_q_rnd(pts - origin, tb, AVRational{1, f.sample_rate}, static_cast<AVRounding>(AV_ROUND_NEAR_INF));
    if (first < 0) return false;
    // Source sample i is at working sample i * kWorkingRate / rate; start the
    // resampler on one where that is whole, so it keeps the phase that a
    // decode from the beginning has.
    const std::int64_t grid = f.sample_rate / std::gcd(f.sample_rate, kWorkingRate);
    const std::int64_t aligned = (first + grid - 1) / grid * grid;
    const std::int64_t at = aligned / grid * (kWorkingRate / std::gcd(f.sample_rate, kWorkingRate));
    if (at > start) return false;
    sourceSkip = aligned - first;
    position = at;
    positionKnown = true;
    return true;
  }

  double where(std::int64_t pts) const
  {
    if (pts == AV_NOPTS_VALUE || !positionKnown) return static_cast<double>(position) / kWorkingRate;
    const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return std::max(0.0, static_cast<double>(pts - origin) * av_q2d(stream->time_base));
  }

  void damaged(std::int64_t pts)
  {
    if (!firstDamage) firstDamage = where(pts);
    ++damagedPackets;
  }

  bool matches(const AVFrame& f) const
  {
    return swr && f.format == sourceFormat && f.sample_rate == sourceRate &&
           av_channel_layout_compare(&f.ch_layout, &layout.value) == 0;
  }

  void reopen(const AVFrame& f)
  {
    checkRate(f.sample_rate);
    if (swr) convert(nullptr, 0);  // drain what the old configuration holds
    av_channel_layout_uninit(&layout.value);
    if (av_channel_layout_copy(&layout.value, &f.ch_layout) < 0) throw Error(name + ": out of memory");

    av::ChannelLayout in;
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f.ch_layout.nb_channels == 1) {
      av_channel_layout_default(&in.value, f.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in.value, &f.ch_layout) < 0) {
      throw Error(name + ": out of memory");
    }
    if (in.value.nb_channels < 1) throw Error(name + ": audio stream without channels");

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, kWorkingRate, &in.value,
                                 static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
    swr.reset(raw);
    if (rc >= 0 && in.value.nb_channels == 1) {
      // Mono goes to both sides at full level; swresample's own matrix would
      // place a centre channel at -3 dB on each.
      const double both[2] = {1.0, 1.0};
      rc = swr_set_matrix(swr.get(), both, 1);
    }
    if (rc >= 0) rc = swr_init(swr.get());
    if (rc < 0)
      throw Error(name + ": cannot convert " + std::to_string(f.sample_rate) + " Hz, " +
                  std::to_string(in.value.nb_channels) + "-channel audio (" + av::errorText(rc) + ")");
    sourceFormat = f.format;
    sourceRate = f.sample_rate;
  }

  // Resamples count source samples (none: flush) and keeps the working
  // samples from the start on.
  void convert(const std::uint8_t** in, int count)
  {
    const int room = swr_get_out_samples(swr.get(), count);
    if (room <= 0) return;
    const auto need = static_cast<std::size_t>(room);
    if (convertedLeft.size() < need) {
      convertedLeft.resize(need);
      convertedRight.resize(need);
    }
    std::uint8_t* planes[2] = {reinterpret_cast<std::uint8_t*>(convertedLeft.data()),
                               reinterpret_cast<std::uint8_t*>(convertedRight.data())};
    const int made = swr_convert(swr.get(), planes, room, in, count);
    if (made < 0) throw Error(name + ": resampling failed (" + av::errorText(made) + ")");
    if (made > 0) anyDecoded = true;
    // Before the start: decoded only to reach it.
    const std::int64_t drop = std::clamp<std::int64_t>(start - position, 0, made);
    position += made;
    if (drop == made) return;
    compactPending();
    const auto from = static_cast<std::ptrdiff_t>(drop);
    pendingLeft.insert(pendingLeft.end(), convertedLeft.begin() + from, convertedLeft.begin() + made);
    pendingRight.insert(pendingRight.end(), convertedRight.begin() + from, convertedRight.begin() + made);
  }

  void compactPending()
  {
    if (pendingAt == 0) return;
    pendingLeft.erase(pendingLeft.begin(), pendingLeft.begin() + static_cast<std::ptrdiff_t>(pendingAt));
    pendingRight.erase(pendingRight.begin(), pendingRight.begin() + static_cast<std::ptrdiff_t>(pendingAt));
    pendingAt = 0;
  }

  void push(const AVFrame& f)
  {
    if (!positionKnown && !placeFirstFrame(f)) {
      rewind();
      throw Rewound{};
    }
    if (!matches(f)) reopen(f);
    int count = f.nb_samples;
    const std::uint8_t* const* data = f.extended_data;
    const std::uint8_t* shifted[AV_NUM_DATA_POINTERS];
    std::vector<const std::uint8_t*> many;
    if (sourceSkip > 0) {
      const auto skip = static_cast<int>(std::min<std::int64_t>(sourceSkip, count));
      sourceSkip -= skip;
      count -= skip;
      const auto fmt = static_cast<AVSampleFormat>(f.format);
      const int bytes = av_get_bytes_per_sample(fmt);
      const bool planar = av_sample_fmt_is_planar(fmt) != 0;
      const int planes = planar ? f.ch_layout.nb_channels : 1;
      const int step = planar ? bytes * skip : bytes * skip * f.ch_layout.nb_channels;
      const std::uint8_t** to = shifted;
      if (planes > AV_NUM_DATA_POINTERS) {
        many.resize(static_cast<std::size_t>(planes));
        to = many.data();
      }
      for (int p = 0; p < planes; ++p) to[p] = data[p] + step;
      data = to;
      if (count == 0) return;
    }
    convert(const_cast<const std::uint8_t**>(data), count);
  }

  // Thrown out of a decode step when the seek has to be done again from the
  // beginning; caught in decodeSome.
  struct Rewound {};

  void drain()
  {
    for (;;) {
      const int got = avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) {
        damaged(AV_NOPTS_VALUE);
        return;
      }
      push(*frame);
      av_frame_unref(frame.get());
    }
  }

  // One packet's worth of decoding; sets ended at the end of the stream.
  void decodeSome()
  {
    throwIfInterrupted();
    try {
      const int read = av_read_frame(format.get(), packet.get());
      if (read == AVERROR_EOF || read < 0) {
        throwIfInterrupted();
        if (!positionKnown) {
          // The seek landed at or past the end: find out from the beginning
          // where the audio really ends.
          rewind();
          return;
        }
        if (read != AVERROR_EOF) {
          // A read error mid-file (not a clean end): keep what came before.
          brokeOff = true;
          if (!firstDamage) firstDamage = where(AV_NOPTS_VALUE);
        }
        if (avcodec_send_packet(decoder.get(), nullptr) >= 0) drain();
        if (swr) convert(nullptr, 0);
        ended = true;
        return;
      }
      if (packet->stream_index == index) {
        const std::int64_t pts = packet->pts;
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) damaged(pts);
        drain();
      }
      av_packet_unref(packet.get());
    } catch (const Rewound&) {
      av_frame_unref(frame.get());
      av_packet_unref(packet.get());
    }
  }

  void report()
  {
    reported = true;
    const double decoded = static_cast<double>(position) / kWorkingRate;
    if (!anyDecoded) {
      if (firstDamage) throw Error(name + ": no audio could be decoded (corrupt or not an audio file)");
      throw Error(name + ": no audio in the file (zero length)");
    }
    // Containers that state their length show a cut-off file as one that ends
    // early; allow for encoder padding and rounding in the stated figure.
    const bool endsEarly = declared && decoded < *declared - std::max(0.25, *declared * 0.02);
    if (!warn) return;
    if (endsEarly || brokeOff) {
      const std::string of = declared ? " of " + secondsText(*declared) : std::string();
      warn(name + ": truncated or damaged: the audio breaks off at " + secondsText(decoded) + of +
           "; using the part that decodes");
    } else if (firstDamage) {
      warn(name + ": damaged audio at " + secondsText(*firstDamage) + "; skipped " + std::to_string(damagedPackets) +
           (damagedPackets == 1 ? " packet" : " packets") + " that would not decode");
    }
  }

  std::size_t read(std::span<float> left, std::span<float> right)
  {
    while (pendingAt == pendingLeft.size() && !ended) decodeSome();
    const std::size_t count = std::min({left.size(), right.size(), pendingLeft.size() - pendingAt});
    if (count == 0) {
      if (!reported) report();
      return 0;
    }
    const auto from = static_cast<std::ptrdiff_t>(pendingAt);
    std::copy_n(pendingLeft.begin() + from, count, left.begin());
    std::copy_n(pendingRight.begin() + from, count, right.begin());
    pendingAt += count;
    if (pendingAt == pendingLeft.size()) {
      pendingLeft.clear();
      pendingRight.clear();
      pendingAt = 0;
    }
    return count;
  }
};

AudioDecoder::AudioDecoder(const std::filesystem::path& file, DecoderOptions options) : impl_(std::make_unique<Impl>())
{
  Impl& d = *impl_;
  const bool standardInput = file == "-";
  d.name = standardInput ? "standard input" : displayName(file);
  d.start = std::max<std::int64_t>(0, options.startSample);
  d.warn = std::move(options.warn);
  d.audioStream = options.audioStream;
  try {
    if (standardInput) {
      if (::isatty(STDIN_FILENO) != 0)
        throw Error("standard input is a terminal: send it audio, as in ffmpeg -i song.flac -f wav - | trevo render -");
      // A stream, even when it was redirected from a file: nothing reads it
      // ahead of FFmpeg.
      d.readAt = [](std::uint64_t, unsigned char*, std::size_t) { return false; };
      d.open("pipe:0", nullptr);
      return;
    }
    checkReadable(file, d.name);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      d.readAt = [file](std::uint64_t offset, unsigned char* out, std::size_t n) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)));
      };
    } else {
      // A pipe or a device: reading it here would take bytes from FFmpeg.
      d.readAt = [](std::uint64_t, unsigned char*, std::size_t) { return false; };
    }
    // "file:" so that a name with a colon is not taken for a protocol.
    d.open("file:" + file.string(), nullptr);
  } catch (const std::bad_alloc&) {
    throw Error(d.name + ": not enough memory to open it");
  }
}

AudioDecoder::AudioDecoder(std::span<const std::uint8_t> bytes, std::string name, DecoderOptions options)
    : impl_(std::make_unique<Impl>())
{
  Impl& d = *impl_;
  d.name = std::move(name);
  d.start = std::max<std::int64_t>(0, options.startSample);
  d.warn = std::move(options.warn);
  d.audioStream = options.audioStream;
  try {
    if (bytes.empty()) throw Error(d.name + ": empty file");
    d.readAt = [bytes](std::uint64_t offset, unsigned char* out, std::size_t n) {
      if (offset > bytes.size() || bytes.size() - offset < n) return false;
      std::memcpy(out, bytes.data() + offset, n);
      return true;
    };
    d.memory = std::make_unique<MemoryInput>(MemoryInput{bytes, 0});
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (buffer == nullptr) throw std::bad_alloc();
    AVIOContext* io =
        avio_alloc_context(buffer, kBuffer, 0, d.memory.get(), &MemoryInput::read, nullptr, &MemoryInput::seek);
    if (io == nullptr) {
      av_free(buffer);
      throw std::bad_alloc();
    }
    d.io.reset(io);
    d.open("", nullptr);
  } catch (const std::bad_alloc&) {
    throw Error(d.name + ": not enough memory to open it");
  }
}

AudioDecoder::~AudioDecoder()
{
  // The format context must go before the custom I/O context it reads from.
  if (impl_) {
    impl_->decoder.reset();
    impl_->format.reset();
  }
}

std::size_t AudioDecoder::read(std::span<float> left, std::span<float> right)
{
  try {
    return impl_->read(left, right);
  } catch (const std::bad_alloc&) {
    throw Error(impl_->name + ": not enough memory to decode it");
  }
}

std::optional<std::int64_t> AudioDecoder::expectedSamples() const
{
  if (!impl_->declared) return std::nullopt;
  return std::max<std::int64_t>(0, secondsToSamples(*impl_->declared) - impl_->start);
}

const std::string& AudioDecoder::name() const noexcept
{
  return impl_->name;
}

std::optional<double> AudioDecoder::statedSeconds() const noexcept
{
  return impl_->declared;
}

}  // namespace trevo
