// Decoding the sound track at its own rate and layout: libavformat and
// libavcodec, and libswresample only to make the samples float planes (and
// to hold a stream that changes format mid-way to its first format).
#include "host/audio/sound_track.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

#include "host/audio/seek_before.h"
#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/ffmpeg/ffmpeg_handles.h"

namespace trevo {

namespace {

// FFmpeg polls this during blocking input, and a non-zero answer makes it give up, so a signal can
// end a stalled read. The throwIfInterrupted() calls after such reads then report the interruption
// rather than a file error.
extern "C" int soundInterrupt(void*)
{
  return interruptSignal() != 0 ? 1 : 0;
}

std::string displayName(const std::filesystem::path& file)
{
  const std::u8string u8 = file.u8string();
  return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

}  // namespace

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
      // No break after the match: seen must end as the count of all audio streams for the message
      // below. With audio at streams 0 and 2, nth 1 picks index 2.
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

// read() pulls data through a chain: decodeSome() reads a packet, drain() takes the decoder's
// frames, push() places them and picks a converter, convert() appends float planes to pending, and
// read() copies them out. Sample counts are at sound.rate, so they hold across a change of format
// in the stream.
struct SoundTrack::Impl {
  std::string name;
  av::InputContext format;
  AVStream* stream = nullptr;
  av::CodecContext decoder;
  av::Packet packet{av_packet_alloc()};
  av::Frame frame{av_frame_alloc()};
  SoundFormat sound;
  av::ChannelLayout layout;  // sound's layout, as FFmpeg names it
  Tags tags;

  // The converter from the current frames' format to sound's.
  av::Swr swr;
  int fromFormat = -1;
  int fromRate = 0;
  av::ChannelLayout fromLayout;

  std::int64_t startSample = 0;  // at sound.rate
  // Counted from the start, like handedOut, not from the file's beginning; none means play to the
  // end of the stream.
  std::optional<std::int64_t> endSample;
  std::int64_t position = 0;  // the sample the converter's next output is
  bool positionKnown = true;  // false until the first frame after a seek
  std::int64_t handedOut = 0;
  bool ended = false;

  std::vector<std::vector<float>> pending;  // converted, not yet handed out
  // Samples at the front of each pending plane that read() has already copied; the planes all have
  // the same length.
  std::size_t pendingAt = 0;
  std::vector<std::vector<float>> converted;

  void open(const std::filesystem::path& file, std::optional<int> nth)
  {
    if (!packet || !frame) throw Error(name + ": out of memory");
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) throw Error(name + ": out of memory");
    raw->interrupt_callback = {soundInterrupt, nullptr};
    // The "file:" prefix keeps a name with a colon from being taken for a protocol. On failure
    // FFmpeg frees the context and sets raw to null, so format then holds nothing.
    int rc = avformat_open_input(&raw, ("file:" + file.string()).c_str(), nullptr, nullptr);
    format.reset(raw);
    throwIfInterrupted();
    if (rc >= 0) rc = avformat_find_stream_info(format.get(), nullptr);
    throwIfInterrupted();
    if (rc < 0) throw Error(name + ": not an audio file (" + av::errorText(rc) + ")");
    const ChosenStream chosen = chooseAudioStream(*format, nth, name);
    stream = format->streams[chosen.index];
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != chosen.index) format->streams[i]->discard = AVDISCARD_ALL;

    decoder.reset(avcodec_alloc_context3(chosen.decoder));
    if (!decoder) throw Error(name + ": out of memory");
    rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (rc >= 0) {
      decoder->pkt_timebase = stream->time_base;
      rc = avcodec_open2(decoder.get(), chosen.decoder, nullptr);
    }
    if (rc < 0)
      throw Error(name + ": cannot open the " + chosen.decoder->name + " decoder (" + av::errorText(rc) + ")");

    const AVCodecParameters& p = *stream->codecpar;
    if (p.sample_rate <= 0 || p.ch_layout.nb_channels <= 0) throw Error(name + ": audio without a rate or channels");
    setSound(p.sample_rate, p.ch_layout);
    readTags();
  }

  void setSound(int rate, const AVChannelLayout& from)
  {
    sound.rate = rate;
    sound.channels = from.nb_channels;
    av_channel_layout_uninit(&layout.value);
    // Only a native-order layout has a mask to keep. Other orders are replaced by FFmpeg's default
    // for the count, and 0 is stored where that has no mask either.
    if (from.order == AV_CHANNEL_ORDER_NATIVE) {
      av::check(av_channel_layout_copy(&layout.value, &from), name);
      sound.layout = from.u.mask;
    } else {
      av_channel_layout_default(&layout.value, from.nb_channels);
      sound.layout = layout.value.order == AV_CHANNEL_ORDER_NATIVE ? layout.value.u.mask : 0;
    }
    pending.assign(static_cast<std::size_t>(sound.channels), {});
    converted.assign(static_cast<std::size_t>(sound.channels), {});
  }

  void readTags()
  {
    for (const char* key : kCopiedTags) {
      const AVDictionaryEntry* e = av_dict_get(format->metadata, key, nullptr, 0);
      // An empty value counts as missing, so the stream's tag can stand in for it.
      if (e == nullptr || *e->value == '\0') e = av_dict_get(stream->metadata, key, nullptr, 0);
      if (e != nullptr && *e->value != '\0') tags.emplace_back(key, e->value);
    }
  }

  void seekTo(double start)
  {
    startSample = std::llround(start * sound.rate);
    switch (seekBefore(*format, *stream, start)) {
      case SeekOutcome::NotTried:
        // position is still 0 and known: decoding runs from the beginning and convert() drops what
        // precedes startSample.
        return;
      case SeekOutcome::Failed:
        throwIfInterrupted();
        rewind();
        return;
      case SeekOutcome::Landed:
        avcodec_flush_buffers(decoder.get());
        // Where the seek landed is learnt from the first frame's timestamp, in place().
        positionKnown = false;
        return;
    }
  }

  // Starts over from the beginning, where position is 0 without needing a timestamp. startSample
  // stays, so the start is reached by decoding and dropping. positionKnown is true from here on,
  // so decoding falls back to this at most once.
  void rewind()
  {
    avformat_seek_file(format.get(), stream->index, INT64_MIN, INT64_MIN, INT64_MIN, 0);
    avcodec_flush_buffers(decoder.get());
    swr.reset();
    fromFormat = -1;
    position = 0;
    positionKnown = true;
    for (auto& p : pending) p.clear();
    pendingAt = 0;
  }

  // Places the first frame after a seek; false when it cannot be placed or
  // lies past the start, and decoding must begin at the beginning.
  bool place(const AVFrame& f)
  {
    if (f.best_effort_timestamp == AV_NOPTS_VALUE) return false;
    // Timestamps may begin above 0, while positions count from the stream's start. With time base
    // 1/1000, start_time 25 and rate 48000, timestamp 1525 gives 1500 ms, sample 72000. For a
    // start of 2 s (sample 96000) that is accepted, and convert() drops the 24000 samples between.
    const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const std::int64_t at = av_rescale_q_rnd(f.best_effort_timestamp - origin, stream->time_base,
                                             AVRational{1, sound.rate}, static_cast<AVRounding>(AV_ROUND_NEAR_INF));
    // Past the start, wanted samples have already been skipped, and dropping cannot bring them
    // back.
    if (at < 0 || at > startSample) return false;
    position = at;
    positionKnown = true;
    return true;
  }

  void reconfigure(const AVFrame& f)
  {
    // The old converter may still hold samples; they belong before this frame and would be lost
    // with it.
    if (swr) convert(nullptr, 0);
    av_channel_layout_uninit(&fromLayout.value);
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&fromLayout.value, f.ch_layout.nb_channels);
    } else {
      av::check(av_channel_layout_copy(&fromLayout.value, &f.ch_layout), name);
    }
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &layout.value, AV_SAMPLE_FMT_FLTP, sound.rate, &fromLayout.value,
                                 static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
    swr.reset(raw);
    if (rc >= 0) rc = swr_init(swr.get());
    if (rc < 0) throw Error(name + ": cannot convert its sound track (" + av::errorText(rc) + ")");
    fromFormat = f.format;
    fromRate = f.sample_rate;
  }

  void convert(const std::uint8_t** in, int count)
  {
    // An upper bound on the output, counting what the converter has buffered, so the planes are
    // large enough for all of it.
    const int room = swr_get_out_samples(swr.get(), count);
    if (room <= 0) return;
    std::vector<std::uint8_t*> planes;
    for (auto& c : converted) {
      if (c.size() < static_cast<std::size_t>(room)) c.resize(static_cast<std::size_t>(room));
      planes.push_back(reinterpret_cast<std::uint8_t*>(c.data()));
    }
    const int made = swr_convert(swr.get(), planes.data(), room, in, count);
    if (made <= 0) return;
    // Before the start: decoded only to reach it.
    const std::int64_t drop = std::clamp<std::int64_t>(startSample - position, 0, made);
    // Advances by everything made, dropped or not. With startSample 1000 and position 0, 1024
    // samples made drop 1000 and keep 24; position becomes 1024 and the next call drops none.
    position += made;
    if (drop == made) return;
    compact();
    for (std::size_t ch = 0; ch < pending.size(); ++ch) {
      pending[ch].insert(pending[ch].end(), converted[ch].begin() + drop, converted[ch].begin() + made);
    }
  }

  void compact()
  {
    if (pendingAt == 0) return;
    for (auto& p : pending) p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(pendingAt));
    pendingAt = 0;
  }

  // Thrown by push() after a rewind to leave drain()'s loop, since the frame and packet in hand
  // belong to the abandoned position. decodeSome() catches it, and read() then calls decodeSome()
  // again.
  struct Rewound {};

  void push(const AVFrame& f)
  {
    if (!positionKnown && !place(f)) {
      rewind();
      throw Rewound{};
    }
    // An unspecified layout is matched by count alone: fromLayout holds the default put in its
    // place, so a full comparison would differ and rebuild the converter for each frame.
    const bool same = swr && f.format == fromFormat && f.sample_rate == fromRate &&
                      (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                           ? f.ch_layout.nb_channels == fromLayout.value.nb_channels
                           : av_channel_layout_compare(&f.ch_layout, &fromLayout.value) == 0);
    if (!same) reconfigure(f);
    convert(const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
  }

  void drain()
  {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      push(*frame);
      av_frame_unref(frame.get());
    }
  }

  void decodeSome()
  {
    throwIfInterrupted();
    try {
      const int read = av_read_frame(format.get(), packet.get());
      if (read < 0) {
        throwIfInterrupted();
        // The data ended before any frame could be placed after the seek, so decode from the
        // beginning instead.
        if (!positionKnown) {
          rewind();
          return;
        }
        // A null packet makes the decoder give up the frames it held back. The converter is
        // flushed after that, because those frames still pass through it.
        if (avcodec_send_packet(decoder.get(), nullptr) >= 0) drain();
        if (swr) convert(nullptr, 0);
        ended = true;
        return;
      }
      if (packet->stream_index == stream->index) {
        avcodec_send_packet(decoder.get(), packet.get());
        drain();
      }
      av_packet_unref(packet.get());
    } catch (const Rewound&) {
      // The exception skipped the unref calls in drain() and above.
      av_frame_unref(frame.get());
      av_packet_unref(packet.get());
    }
  }

  std::size_t available() const { return pending.empty() ? 0 : pending[0].size() - pendingAt; }

  std::size_t read(float* const* planes, std::size_t count)
  {
    // With a duration of 2 s at 48000, endSample is 96000: at handedOut 95000 a request for 4096
    // becomes 1000, and later ones return 0.
    if (endSample)
      count = static_cast<std::size_t>(
          std::clamp<std::int64_t>(*endSample - handedOut, 0, static_cast<std::int64_t>(count)));
    if (count == 0) return 0;
    while (available() == 0 && !ended) decodeSome();
    // Can be less than count before the end, as decoding stops once anything is available; only 0
    // for a non-zero count means the end.
    const std::size_t n = std::min(count, available());
    for (std::size_t ch = 0; ch < pending.size(); ++ch) {
      std::copy_n(pending[ch].begin() + static_cast<std::ptrdiff_t>(pendingAt), n, planes[ch]);
    }
    pendingAt += n;
    handedOut += static_cast<std::int64_t>(n);
    if (available() == 0) {
      for (auto& p : pending) p.clear();
      pendingAt = 0;
    }
    return n;
  }
};

SoundTrack::SoundTrack(const std::filesystem::path& file, std::optional<int> audioStream, double start,
                       std::optional<double> duration)
    : impl_(std::make_unique<Impl>())
{
  Impl& t = *impl_;
  // The order matters: open() uses the name in its errors, and seekTo() needs the rate that open()
  // sets.
  t.name = displayName(file);
  t.open(file, audioStream);
  t.seekTo(std::max(0.0, start));
  if (duration) t.endSample = std::llround(*duration * t.sound.rate);
}

SoundTrack::~SoundTrack() = default;

const SoundFormat& SoundTrack::format() const noexcept
{
  return impl_->sound;
}

const Tags& SoundTrack::tags() const noexcept
{
  return impl_->tags;
}

std::size_t SoundTrack::read(float* const* planes, std::size_t count)
{
  return impl_->read(planes, count);
}

std::int64_t SoundTrack::position() const noexcept
{
  return impl_->handedOut;
}

}  // namespace trevo
