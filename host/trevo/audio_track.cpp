// Decoding any audio file FFmpeg reads into the working format, and the
// checks that turn a bad file into one clear line.
#include "host/trevo/audio_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <fstream>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "host/trevo/error.h"
#include "host/trevo/ffmpeg_handles.h"

namespace trevo {
namespace {

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// Feeds decoded frames through swresample into the track, reconfiguring when
// a stream changes its format mid-way.
class Resampler {
 public:
  Resampler(std::string name, AudioTrack& out) : name_(std::move(name)), out_(out) {}

  void push(const AVFrame& frame) {
    if (!matches(frame)) reopen(frame);
    convert(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
  }

  void finish() {
    if (swr_) convert(nullptr, 0);
    out_.left.resize(size_);
    out_.right.resize(size_);
  }

  std::size_t size() const { return size_; }
  void reserve(std::size_t samples) {
    out_.left.reserve(samples);
    out_.right.reserve(samples);
  }

 private:
  bool matches(const AVFrame& f) const {
    return swr_ && f.format == format_ && f.sample_rate == rate_ &&
           av_channel_layout_compare(&f.ch_layout, &layout_.value) == 0;
  }

  void reopen(const AVFrame& f) {
    if (swr_) convert(nullptr, 0);  // drain what the old configuration holds
    av_channel_layout_uninit(&layout_.value);
    if (av_channel_layout_copy(&layout_.value, &f.ch_layout) < 0) throw Error(name_ + ": out of memory");

    av::ChannelLayout in;
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f.ch_layout.nb_channels == 1) {
      av_channel_layout_default(&in.value, f.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in.value, &f.ch_layout) < 0) {
      throw Error(name_ + ": out of memory");
    }
    if (in.value.nb_channels < 1) throw Error(name_ + ": audio stream without channels");

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, kWorkingRate, &in.value,
                                 static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
    swr_.reset(raw);
    if (rc >= 0 && in.value.nb_channels == 1) {
      // Mono goes to both sides at full level; swresample's own matrix would
      // place a centre channel at -3 dB on each.
      const double both[2] = {1.0, 1.0};
      rc = swr_set_matrix(swr_.get(), both, 1);
    }
    if (rc >= 0) rc = swr_init(swr_.get());
    if (rc < 0)
      throw Error(name_ + ": cannot convert " + std::to_string(f.sample_rate) + " Hz, " +
                  std::to_string(in.value.nb_channels) + "-channel audio (" + av::errorText(rc) + ")");
    format_ = f.format;
    rate_ = f.sample_rate;
  }

  void convert(const std::uint8_t** in, int count) {
    const int room = swr_get_out_samples(swr_.get(), count);
    if (room <= 0) return;
    const std::size_t need = size_ + static_cast<std::size_t>(room);
    if (out_.left.size() < need) {
      // Grow geometrically: resizing to fit would reallocate on every frame.
      const std::size_t grown = std::max(need, out_.left.size() * 3 / 2);
      out_.left.resize(grown);
      out_.right.resize(grown);
    }
    std::uint8_t* planes[2] = {reinterpret_cast<std::uint8_t*>(out_.left.data() + size_),
                               reinterpret_cast<std::uint8_t*>(out_.right.data() + size_)};
    const int made = swr_convert(swr_.get(), planes, room, in, count);
    if (made < 0) throw Error(name_ + ": resampling failed (" + av::errorText(made) + ")");
    size_ += static_cast<std::size_t>(made);
  }

  std::string name_;
  AudioTrack& out_;
  av::Swr swr_;
  av::ChannelLayout layout_;
  int format_ = -1;
  int rate_ = 0;
  std::size_t size_ = 0;
};

// Checks that the file is there and readable before FFmpeg sees it, so the
// message says which of the two it is.
void checkReadable(const std::filesystem::path& file, const std::string& name) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) throw Error(name + ": no such file");
  if (std::filesystem::is_directory(status)) throw Error(name + ": is a folder, not an audio file");
  std::FILE* probe = std::fopen(file.c_str(), "rb");
  if (probe == nullptr) throw Error(name + ": cannot be read (" + std::strerror(errno) + ")");
  std::fclose(probe);
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(file, ec) == 0)
    throw Error(name + ": empty file");
}

// A RIFF WAVE file states its data size in the header, but the demuxer clips
// it to the file's size, which hides a cut. The stated size, in bytes, when
// the header is plain RIFF and the writer filled it in.
std::optional<std::uint64_t> wavDataBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char riff[12];
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 7; i >= 4; --i) size = size << 8 | head[i];
    if (std::memcmp(head, "data", 4) == 0) {
      // Streaming writers leave 0 or 0xFFFFFFFF: no claim.
      if (size == 0 || size == 0xFFFFFFFFu) return std::nullopt;
      return size;
    }
    in.seekg(size + (size & 1u), std::ios::cur);
  }
  return std::nullopt;
}

// The length the container claims, when it knows rather than guesses.
std::optional<double> declaredSeconds(const std::filesystem::path& file, const AVFormatContext& format,
                                      const AVStream& stream) {
  const AVCodecParameters& codec = *stream.codecpar;
  if (std::strcmp(format.iformat->name, "wav") == 0 && codec.block_align > 0 && codec.sample_rate > 0) {
    if (const auto bytes = wavDataBytes(file))
      return static_cast<double>(*bytes / static_cast<unsigned>(codec.block_align)) / codec.sample_rate;
  }
  if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE)
    return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  if (format.duration > 0 && format.duration != AV_NOPTS_VALUE &&
      format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    return static_cast<double>(format.duration) / AV_TIME_BASE;
  return std::nullopt;
}

}  // namespace

AudioTrack decodeAudioFile(const std::filesystem::path& file,
                           const std::function<void(const std::string&)>& warn) {
  const std::u8string u8 = file.u8string();
  const std::string name(reinterpret_cast<const char*>(u8.data()), u8.size());
  checkReadable(file, name);

  AVFormatContext* rawFormat = nullptr;
  // "file:" so that a name with a colon is not taken for a protocol.
  const std::string url = "file:" + file.string();
  int rc = avformat_open_input(&rawFormat, url.c_str(), nullptr, nullptr);
  av::InputContext format(rawFormat);
  if (rc < 0) throw Error(name + ": not an audio file (" + av::errorText(rc) + ")");
  rc = avformat_find_stream_info(format.get(), nullptr);
  if (rc < 0) throw Error(name + ": not an audio file (" + av::errorText(rc) + ")");

  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index == AVERROR_STREAM_NOT_FOUND) throw Error(name + ": not an audio file (no audio stream)");
  if (index < 0 || codec == nullptr)
    throw Error(name + ": no decoder for its audio (" +
                avcodec_get_name(format->streams[std::max(index, 0)]->codecpar->codec_id) + ")");
  AVStream& stream = *format->streams[index];
  // Only the audio stream's packets are wanted; the demuxer may skip the rest.
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;

  av::CodecContext decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw Error(name + ": out of memory");
  rc = avcodec_parameters_to_context(decoder.get(), stream.codecpar);
  if (rc >= 0) {
    decoder->pkt_timebase = stream.time_base;
    rc = avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (rc < 0) throw Error(name + ": cannot open the " + codec->name + " decoder (" + av::errorText(rc) + ")");

  AudioTrack track;
  Resampler resampler(name, track);
  const std::optional<double> declared = declaredSeconds(file, *format, stream);
  if (declared) resampler.reserve(static_cast<std::size_t>(*declared * kWorkingRate) + 4096);

  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  if (!packet || !frame) throw Error(name + ": out of memory");

  // Damage is noted, skipped, and reported once at the end.
  std::optional<double> firstDamage;
  int damagedPackets = 0;
  bool brokeOff = false;
  const auto position = [&](std::int64_t pts) {
    if (pts == AV_NOPTS_VALUE) return static_cast<double>(resampler.size()) / kWorkingRate;
    const std::int64_t start = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    return std::max(0.0, static_cast<double>(pts - start) * av_q2d(stream.time_base));
  };
  const auto damaged = [&](std::int64_t pts) {
    if (!firstDamage) firstDamage = position(pts);
    ++damagedPackets;
  };
  const auto drain = [&] {
    for (;;) {
      const int got = avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) {
        damaged(AV_NOPTS_VALUE);
        return;
      }
      resampler.push(*frame);
      av_frame_unref(frame.get());
    }
  };

  for (;;) {
    const int read = av_read_frame(format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) {
      // A read error mid-file (not a clean end): keep what came before.
      brokeOff = true;
      if (!firstDamage) firstDamage = position(AV_NOPTS_VALUE);
      break;
    }
    if (packet->stream_index == index) {
      const std::int64_t pts = packet->pts;
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) damaged(pts);
      drain();
    }
    av_packet_unref(packet.get());
  }
  if (avcodec_send_packet(decoder.get(), nullptr) >= 0) drain();
  resampler.finish();

  const double decoded = track.seconds();
  if (track.left.empty()) {
    if (firstDamage) throw Error(name + ": no audio could be decoded (corrupt or not an audio file)");
    throw Error(name + ": no audio in the file (zero length)");
  }

  // Containers that state their length show a cut-off file as one that ends
  // early; allow for encoder padding and rounding in the stated figure.
  const bool endsEarly = declared && decoded < *declared - std::max(0.25, *declared * 0.02);
  if (endsEarly || brokeOff) {
    const std::string of = declared ? " of " + seconds(*declared) : std::string();
    warn(name + ": truncated or damaged: the audio breaks off at " + seconds(decoded) + of +
         "; using the part that decodes");
  } else if (firstDamage) {
    warn(name + ": damaged audio at " + seconds(*firstDamage) + "; skipped " + std::to_string(damagedPackets) +
         (damagedPackets == 1 ? " packet" : " packets") + " that would not decode");
  }
  return track;
}

}  // namespace trevo
