// Audio encoding with libavcodec, format conversion with libswresample.
#include "host/encode/audio_encoder.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace trevo {
namespace {

// Turns planar float sound into encoded packets: swresample converts it to the encoder's rate,
// layout and sample format, a FIFO regroups the result into encoder-sized frames, and the codec's
// packets go on to the muxer. The constructor opens the codec before it builds the resampler, FIFO
// and frame, since these take their shape from the opened context. encode may then be called
// repeatedly, and finish once at the end, because it flushes the codec, which takes no frames
// after that.
constexpr std::int64_t kAacBitRate = 192'000;
// Both rates are for two channels and are scaled when the encoder is set up: six channels of Opus
// get 160000 * 6 / 2 = 480000, while mono is counted as two and keeps 160000.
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
    // The list need not be sorted. With 48000, 24000 and 16000 on offer, an input of 44100 gives
    // 48000, and 96000 finds nothing above it and falls back to the highest, 48000.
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
      // The strict comparison keeps the first of several layouts with equal counts. For 7 input
      // channels and layouts of 1, 2, 6 and 8, this moves from 1 to 2 to 6.
      if (l->nb_channels < input.nb_channels && (below == nullptr || l->nb_channels > below->nb_channels)) below = l;
      if (smallest == nullptr || l->nb_channels < smallest->nb_channels) smallest = l;
    }
    if (!exact) chosen = same != nullptr ? same : below != nullptr ? below : smallest;
  }
  if (av_channel_layout_copy(out, chosen) < 0) throw Error("out of memory");
  // A switch between layouts of equal channel count returns false, so the caller notes no mixing
  // for it.
  return chosen->nb_channels != input.nb_channels;
}

AVSampleFormat pickSampleFormat(const AVCodec* codec)
{
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    // The input is float, so a float format, planar or interleaved, avoids a change of sample
    // type.
    if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
  }
  return codec->sample_fmts[0];
}

}  // namespace

AudioEncoder::AudioEncoder(OutputKind kind, const SoundFormat& sound, Muxer& muxer) : muxer_(muxer)
{
  if (!packet_ || !frame_) throw Error("out of memory");
  const std::string& where = muxer.where();
  const char* encoderName = kind == OutputKind::WebM ? "libopus" : "aac";
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (codec == nullptr) throw Error(std::string("this FFmpeg build has no ") + encoderName + " encoder");
  audio_.reset(avcodec_alloc_context3(codec));
  if (!audio_) throw Error("out of memory");
  av::ChannelLayout given;
  // A mask of 0 means no speaker layout is given, so FFmpeg's default for the channel count stands
  // in.
  if (sound.layout != 0) {
    av::check(av_channel_layout_from_mask(&given.value, sound.layout), where);
  } else {
    av_channel_layout_default(&given.value, sound.channels);
  }
  const char* codecName = kind == OutputKind::WebM ? "Opus" : "AAC";
  if (pickLayout(codec, given.value, &audio_->ch_layout)) {
    notes_.push_back("sound track: " + layoutName(given.value) + " mixed to " + layoutName(audio_->ch_layout) +
                     " (the most " + codecName + " carries here)");
  }
  audio_->sample_rate = pickSampleRate(codec, sound.rate);
  if (audio_->sample_rate != sound.rate) {
    notes_.push_back("sound track: " + std::to_string(sound.rate) + " Hz resampled to " +
                     std::to_string(audio_->sample_rate) + " Hz, the nearest rate " + codecName + " carries");
  }
  audio_->sample_fmt = pickSampleFormat(codec);
  // The stereo rates, shared out over the channels.
  audio_->bit_rate =
      (kind == OutputKind::WebM ? kOpusBitRate : kAacBitRate) * std::max(audio_->ch_layout.nb_channels, 2) / 2;
  audio_->time_base = AVRational{1, audio_->sample_rate};
  // Must be set before the codec is opened, which is when the encoder decides to put its headers
  // in extradata.
  if (muxer.wantsGlobalHeader()) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av::check(avcodec_open2(audio_.get(), codec, nullptr), where + ": opening the " + codec->name + " encoder");
  stream_ = &muxer.addStream(*audio_);

  SwrContext* swr = nullptr;
  av::check(swr_alloc_set_opts2(&swr, &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate, &given.value,
                                AV_SAMPLE_FMT_FLTP, sound.rate, 0, nullptr),
            where);
  // Ownership passes to resampler_ before swr_init, so a failure there still frees the context.
  resampler_.reset(swr);
  av::check(swr_init(resampler_.get()), where + ": audio conversion");

  // A frame_size of 0 means the encoder takes frames of any length; 1024 is then just the chunk
  // size.
  frameSize_ = audio_->frame_size > 0 ? audio_->frame_size : 1024;
  // Four frames is a starting size, not a limit: av_audio_fifo_write grows the FIFO when needed.
  fifo_.reset(av_audio_fifo_alloc(audio_->sample_fmt, audio_->ch_layout.nb_channels, frameSize_ * 4));
  if (!fifo_) throw Error("out of memory");

  frame_->format = audio_->sample_fmt;
  frame_->sample_rate = audio_->sample_rate;
  frame_->nb_samples = frameSize_;
  av::check(av_channel_layout_copy(&frame_->ch_layout, &audio_->ch_layout), where);
  av::check(av_frame_get_buffer(frame_.get(), 0), where);
}

void AudioEncoder::send(AVFrame* frame)
{
  // A null frame starts the flush. Draining after each send keeps the encoder from refusing the
  // next frame because its output is full.
  av::check(avcodec_send_frame(audio_.get(), frame), muxer_.where());
  muxer_.drain(*audio_, *stream_, *packet_);
}

void AudioEncoder::encodeFrame(int samples)
{
  // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
  // fresh one in that case, so the read below cannot overwrite samples in use.
  av::check(av_frame_make_writable(frame_.get()), muxer_.where());
  frame_->nb_samples = samples;
  if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), samples) != samples) {
    throw Error(muxer_.where() + ": audio buffer underrun");
  }
  // Timestamps count samples, matching the time base of 1 / sample_rate: frames of 1024 get 0,
  // 1024, 2048.
  frame_->pts = pts_;
  pts_ += samples;
  send(frame_.get());
}

void AudioEncoder::encode(const std::uint8_t* const* planes, int count)
{
  const std::string& where = muxer_.where();
  // An upper bound that includes samples the resampler still holds, so swr_convert may return
  // fewer than this; only those it returns go into the FIFO.
  const int capacity = swr_get_out_samples(resampler_.get(), count);
  if (capacity > 0) {
    const int channels = audio_->ch_layout.nb_channels;
    int lineSize = 0;
    const int bytes = av_samples_get_buffer_size(&lineSize, channels, capacity, audio_->sample_fmt, 1);
    av::check(bytes, where);
    staging_.resize(static_cast<std::size_t>(bytes));
    std::array<std::uint8_t*, AV_NUM_DATA_POINTERS> out{};
    av::check(av_samples_fill_arrays(out.data(), &lineSize, staging_.data(), channels, capacity, audio_->sample_fmt, 1),
              where);
    const int got = av::check(
        swr_convert(resampler_.get(), out.data(), capacity, const_cast<const std::uint8_t**>(planes), count), where);
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out.data()), got) != got) {
      throw Error("out of memory");
    }
  }
  while (av_audio_fifo_size(fifo_.get()) >= frameSize_) encodeFrame(frameSize_);
}

void AudioEncoder::finish()
{
  // Null input makes the resampler give up its delayed samples. This must come before the FIFO is
  // measured, or the tail would be lost; afterwards less than one full frame remains.
  encode(nullptr, 0);
  const int rest = av_audio_fifo_size(fifo_.get());
  if (rest > 0) {
    const bool shortFrameOk =
        (audio_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    if (!shortFrameOk) {
      // Pad the last frame with silence up to the encoder's frame size.
      av::check(av_frame_make_writable(frame_.get()), muxer_.where());
      // Silence goes in first and the FIFO then overwrites the start: with 300 samples left of
      // 1024, the last 724 stay silent.
      av_samples_set_silence(frame_->data, 0, frameSize_, audio_->ch_layout.nb_channels, audio_->sample_fmt);
      const int read = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), rest);
      if (read != rest) throw Error(muxer_.where() + ": audio buffer underrun");
      frame_->nb_samples = frameSize_;
      frame_->pts = pts_;
      pts_ += frameSize_;
      send(frame_.get());
    } else {
      encodeFrame(rest);
    }
  }
  // Sent even when nothing was left over, since the encoder may still hold delayed packets.
  send(nullptr);
}

}  // namespace trevo
