// Decoding one audio stream with libavformat and libavcodec, converted with
// libswresample, and the checks that turn a bad file into one clear line.
#include "host/decode/stream_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/decode/declared_length.h"
#include "host/decode/seek_before.h"
#include "host/ffmpeg/ffmpeg_handles.h"

namespace trevo {
namespace {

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

// The audio stream to decode: FFmpeg's choice (av_find_best_stream), or the
// nth audio stream counting from 0.
struct ChosenStream {
  int index = -1;
  const AVCodec* decoder = nullptr;
};

ChosenStream chooseAudioStream(AVFormatContext& format, std::optional<int> nth, const std::string& name)
{
  ChosenStream chosen;
  if (!nth) {
    chosen.index = av_find_best_stream(&format, AVMEDIA_TYPE_AUDIO, -1, -1, &chosen.decoder, 0);
    if (chosen.index == AVERROR_STREAM_NOT_FOUND) throw Error(name + ": not an audio file (no audio stream)");
  } else {
    int seen = 0;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
      if (format.streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      if (seen++ == *nth) chosen.index = static_cast<int>(i);
    }
    if (chosen.index < 0) {
      const std::string range = seen == 0 ? "none" : seen == 1 ? "only 0" : "0 to " + std::to_string(seen - 1);
      throw UsageError("--audio-stream " + std::to_string(*nth) + ": " + name + " has " + std::to_string(seen) +
                       " audio stream" + (seen == 1 ? "" : "s") + " (" + range + ")");
    }
    chosen.decoder = avcodec_find_decoder(format.streams[chosen.index]->codecpar->codec_id);
  }
  if (chosen.index < 0 || chosen.decoder == nullptr) {
    throw Error(name + ": no decoder for its audio (" +
                avcodec_get_name(format.streams[std::max(chosen.index, 0)]->codecpar->codec_id) + ")");
  }
  return chosen;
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

struct StreamDecoder::Impl {
  std::string name;
  StreamOptions options;
  ReadAt readAt;

  // Declared in the order they are needed: destroyed the other way round,
  // the format context before the custom I/O context it reads from.
  std::unique_ptr<MemoryInput> memory;
  std::unique_ptr<AVIOContext, AvioDeleter> io;
  av::InputContext format;
  int index = -1;
  AVStream* stream = nullptr;
  av::CodecContext decoder;
  av::Packet packet{av_packet_alloc()};
  av::Frame frame{av_frame_alloc()};
  std::optional<double> declared;

  SoundFormat sound;         // what comes out
  av::ChannelLayout target;  // sound's layout, as FFmpeg names it

  // The converter from the current frames' format, reconfigured when a
  // stream changes its format mid-way.
  av::Swr swr;
  av::ChannelLayout fromLayout;
  int fromFormat = -1;
  int fromRate = 0;
  std::vector<std::vector<float>> converted;
  std::vector<std::uint8_t*> convertedPlanes;

  // Samples converted but not yet handed out, from pendingAt on.
  std::vector<std::vector<float>> pending;
  std::size_t pendingAt = 0;
  std::int64_t start = 0;
  // The output sample that the converter's next output sample is.
  std::int64_t position = 0;
  bool positionKnown = true;  // false until the first frame after a seek
  // Source samples still to drop from the next frames, so that the converter
  // starts on a source sample whose time is a whole number of output samples.
  std::int64_t sourceSkip = 0;
  bool anyDecoded = false;
  bool ended = false;
  DecodeDamage damage;

  void open(const std::string& url)
  {
    if (!packet || !frame) throw Error(name + ": out of memory");
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) throw Error(name + ": out of memory");
    raw->interrupt_callback = {interruptCallback, nullptr};
    if (io) {
      raw->pb = io.get();
      raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);  // frees raw on failure
    format.reset(raw);
    throwIfInterrupted();
    if (rc < 0) throw Error(name + ": not an audio file (" + av::errorText(rc) + ")");
    // The probe would decode an attached picture (a cover) in full, on every
    // open, for a size we never use: a decoder that may not allocate a frame
    // gives up on it at once. Video streams of a video file fail the same
    // way, and no more is wanted of them here.
    std::vector<AVDictionary*> probeOptions(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        av_dict_set(&probeOptions[i], "max_pixels", "1", 0);
    }
    rc = avformat_find_stream_info(format.get(), probeOptions.empty() ? nullptr : probeOptions.data());
    for (AVDictionary*& d : probeOptions) av_dict_free(&d);
    throwIfInterrupted();
    if (rc < 0) throw Error(name + ": not an audio file (" + av::errorText(rc) + ")");

    const ChosenStream chosen = chooseAudioStream(*format, options.audioStream, name);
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
    declared = trevo::declaredSeconds(readAt, *format, *stream);
    setTarget();
  }

  void setTarget()
  {
    if (options.target) {
      sound = *options.target;
      if (sound.layout != 0) {
        av::check(av_channel_layout_from_mask(&target.value, sound.layout), name);
      } else {
        av_channel_layout_default(&target.value, sound.channels);
      }
    } else {
      const AVCodecParameters& p = *stream->codecpar;
      if (p.sample_rate <= 0 || p.ch_layout.nb_channels <= 0) throw Error(name + ": audio without a rate or channels");
      sound.rate = p.sample_rate;
      sound.channels = p.ch_layout.nb_channels;
      if (p.ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
        av::check(av_channel_layout_copy(&target.value, &p.ch_layout), name);
        sound.layout = p.ch_layout.u.mask;
      } else {
        av_channel_layout_default(&target.value, p.ch_layout.nb_channels);
        sound.layout = target.value.order == AV_CHANNEL_ORDER_NATIVE ? target.value.u.mask : 0;
      }
    }
    pending.assign(static_cast<std::size_t>(sound.channels), {});
    converted.assign(static_cast<std::size_t>(sound.channels), {});
    convertedPlanes.assign(static_cast<std::size_t>(sound.channels), nullptr);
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
    switch (seekBefore(*format, *stream, static_cast<double>(start) / sound.rate)) {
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
    fromFormat = -1;
    position = 0;
    positionKnown = true;
    sourceSkip = 0;
    for (auto& p : pending) p.clear();
    pendingAt = 0;
  }

  // Places the first frame after a seek on the output's timeline. False
  // when the seek landed past the start or the frame has no time: decode
  // from the beginning instead.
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
    // Source sample i is at output sample i * rate / sourceRate; start the
    // converter on one where that is whole, so it keeps the phase that a
    // decode from the beginning has. At the source's own rate every sample is.
    const std::int64_t common = std::gcd(f.sample_rate, sound.rate);
    const std::int64_t grid = f.sample_rate / common;
    const std::int64_t aligned = (first + grid - 1) / grid * grid;
    const std::int64_t at = aligned / grid * (sound.rate / common);
    if (at > start) return false;
    sourceSkip = aligned - first;
    position = at;
    positionKnown = true;
    return true;
  }

  double where(std::int64_t pts) const
  {
    if (pts == AV_NOPTS_VALUE || !positionKnown) return static_cast<double>(position) / sound.rate;
    const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return std::max(0.0, static_cast<double>(pts - origin) * av_q2d(stream->time_base));
  }

  void damaged(std::int64_t pts)
  {
    if (!damage.firstAt) damage.firstAt = where(pts);
    ++damage.packets;
  }

  bool matches(const AVFrame& f) const
  {
    return swr && f.format == fromFormat && f.sample_rate == fromRate &&
           av_channel_layout_compare(&f.ch_layout, &fromLayout.value) == 0;
  }

  void reconfigure(const AVFrame& f)
  {
    checkRate(f.sample_rate);
    if (swr) convert(nullptr, 0);  // drain what the old configuration holds
    av_channel_layout_uninit(&fromLayout.value);
    if (av_channel_layout_copy(&fromLayout.value, &f.ch_layout) < 0) throw Error(name + ": out of memory");

    av::ChannelLayout in;
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f.ch_layout.nb_channels == 1) {
      av_channel_layout_default(&in.value, f.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in.value, &f.ch_layout) < 0) {
      throw Error(name + ": out of memory");
    }
    if (in.value.nb_channels < 1) throw Error(name + ": audio stream without channels");

    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &target.value, AV_SAMPLE_FMT_FLTP, sound.rate, &in.value,
                                 static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
    swr.reset(raw);
    if (rc >= 0 && in.value.nb_channels == 1 && target.value.nb_channels == 2) {
      // Mono goes to both sides at full level; swresample's own matrix would
      // place a centre channel at -3 dB on each.
      const double both[2] = {1.0, 1.0};
      rc = swr_set_matrix(swr.get(), both, 1);
    }
    if (rc >= 0) rc = swr_init(swr.get());
    if (rc < 0)
      throw Error(name + ": cannot convert " + std::to_string(f.sample_rate) + " Hz, " +
                  std::to_string(in.value.nb_channels) + "-channel audio (" + av::errorText(rc) + ")");
    fromFormat = f.format;
    fromRate = f.sample_rate;
  }

  // Converts count source samples (none: flush) and keeps the output
  // samples from the start on.
  void convert(const std::uint8_t** in, int count)
  {
    const int room = swr_get_out_samples(swr.get(), count);
    if (room <= 0) return;
    const auto need = static_cast<std::size_t>(room);
    for (std::size_t ch = 0; ch < converted.size(); ++ch) {
      if (converted[ch].size() < need) converted[ch].resize(need);
      convertedPlanes[ch] = reinterpret_cast<std::uint8_t*>(converted[ch].data());
    }
    const int made = swr_convert(swr.get(), convertedPlanes.data(), room, in, count);
    if (made < 0) throw Error(name + ": resampling failed (" + av::errorText(made) + ")");
    if (made > 0) anyDecoded = true;
    // Before the start: decoded only to reach it.
    const std::int64_t drop = std::clamp<std::int64_t>(start - position, 0, made);
    position += made;
    if (drop == made) return;
    compactPending();
    const auto from = static_cast<std::ptrdiff_t>(drop);
    for (std::size_t ch = 0; ch < pending.size(); ++ch)
      pending[ch].insert(pending[ch].end(), converted[ch].begin() + from, converted[ch].begin() + made);
  }

  void compactPending()
  {
    if (pendingAt == 0) return;
    for (auto& p : pending) p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(pendingAt));
    pendingAt = 0;
  }

  // Thrown out of a decode step when the seek has to be done again from the
  // beginning; caught in decodeSome.
  struct Rewound {};

  void push(const AVFrame& f)
  {
    if (!positionKnown && !placeFirstFrame(f)) {
      rewind();
      throw Rewound{};
    }
    if (!matches(f)) reconfigure(f);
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
          damage.brokeOff = true;
          if (!damage.firstAt) damage.firstAt = where(AV_NOPTS_VALUE);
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

  std::size_t available() const { return pending.empty() ? 0 : pending[0].size() - pendingAt; }

  std::size_t read(float* const* planes, std::size_t count)
  {
    if (count == 0) return 0;
    while (available() == 0 && !ended) decodeSome();
    const std::size_t n = std::min(count, available());
    if (n == 0) return 0;
    const auto from = static_cast<std::ptrdiff_t>(pendingAt);
    for (std::size_t ch = 0; ch < pending.size(); ++ch) std::copy_n(pending[ch].begin() + from, n, planes[ch]);
    pendingAt += n;
    if (available() == 0) {
      for (auto& p : pending) p.clear();
      pendingAt = 0;
    }
    return n;
  }
};

StreamDecoder::StreamDecoder(const std::filesystem::path& file, StreamOptions options) : impl_(std::make_unique<Impl>())
{
  Impl& d = *impl_;
  const bool standardInput = file == "-";
  d.name = standardInput ? "standard input" : displayName(file);
  d.options = options;
  try {
    if (standardInput) {
      if (::isatty(STDIN_FILENO) != 0)
        throw Error("standard input is a terminal: send it audio, as in ffmpeg -i song.flac -f wav - | trevo render -");
      // A stream, even when it was redirected from a file: nothing reads it
      // ahead of FFmpeg.
      d.readAt = [](std::uint64_t, unsigned char*, std::size_t) { return false; };
      d.open("pipe:0");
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
    d.open("file:" + file.string());
  } catch (const std::bad_alloc&) {
    throw Error(d.name + ": not enough memory to open it");
  }
}

StreamDecoder::StreamDecoder(std::span<const std::uint8_t> bytes, std::string name, StreamOptions options)
    : impl_(std::make_unique<Impl>())
{
  Impl& d = *impl_;
  d.name = std::move(name);
  d.options = options;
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
    d.open("");
  } catch (const std::bad_alloc&) {
    throw Error(d.name + ": not enough memory to open it");
  }
}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::startAt(std::int64_t sample)
{
  impl_->start = std::max<std::int64_t>(0, sample);
  impl_->seekToStart();
}

std::size_t StreamDecoder::read(float* const* planes, std::size_t count)
{
  try {
    return impl_->read(planes, count);
  } catch (const std::bad_alloc&) {
    throw Error(impl_->name + ": not enough memory to decode it");
  }
}

const SoundFormat& StreamDecoder::format() const noexcept
{
  return impl_->sound;
}

const std::string& StreamDecoder::name() const noexcept
{
  return impl_->name;
}

std::optional<double> StreamDecoder::declaredSeconds() const noexcept
{
  return impl_->declared;
}

Tags StreamDecoder::copiedTags() const
{
  Tags tags;
  for (const char* key : kCopiedTags) {
    const AVDictionaryEntry* e = av_dict_get(impl_->format->metadata, key, nullptr, 0);
    if (e == nullptr || *e->value == '\0') e = av_dict_get(impl_->stream->metadata, key, nullptr, 0);
    if (e != nullptr && *e->value != '\0') tags.emplace_back(key, e->value);
  }
  return tags;
}

std::optional<std::string> StreamDecoder::tag(const std::string& key) const
{
  for (const AVDictionary* dictionary : {impl_->format->metadata, impl_->stream->metadata}) {
    const AVDictionaryEntry* e = av_dict_get(dictionary, key.c_str(), nullptr, 0);
    if (e != nullptr && *e->value != '\0') return std::string(e->value);
  }
  return std::nullopt;
}

std::int64_t StreamDecoder::decodedSamples() const noexcept
{
  return impl_->position;
}

bool StreamDecoder::anyDecoded() const noexcept
{
  return impl_->anyDecoded;
}

const DecodeDamage& StreamDecoder::damage() const noexcept
{
  return impl_->damage;
}

}  // namespace trevo
