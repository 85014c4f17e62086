// The working format from pushed audio, through libswresample.
#include "host/plugin/working_converter.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string>

#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/decode/stream_decoder.h"
#include "host/ffmpeg/ffmpeg_handles.h"

namespace trevo {

struct WorkingConverter::Resampler {
  int rate = 0;
  av::ChannelLayout layout;
  // Where each channel of the input goes in FFmpeg's native order.
  std::vector<std::size_t> slot;
  av::Swr swr;
  std::vector<float> ordered, out;

  void open()
  {
    av::ChannelLayout stereo;
    av_channel_layout_default(&stereo.value, 2);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &stereo.value, AV_SAMPLE_FMT_FLT, kWorkingRate, &layout.value, AV_SAMPLE_FMT_FLT,
                                 rate, 0, nullptr);
    swr.reset(raw);
    if (rc >= 0 && layout.value.nb_channels == 1) {
      // As the decoder does: mono at full level on both sides, where
      // libswresample's matrix would put a centre at -3 dB on each.
      const double both[2] = {1.0, 1.0};
      rc = swr_set_matrix(swr.get(), both, 1);
    }
    if (rc >= 0) rc = swr_init(swr.get());
    if (rc < 0) {
      throw Error("cannot convert " + std::to_string(rate) + " Hz, " + std::to_string(layout.value.nb_channels) +
                  "-channel audio (" + av::errorText(rc) + ")");
    }
  }

  WorkingSamples run(const float* interleaved, std::int64_t count)
  {
    const auto channels = slot.size();
    const std::uint8_t* in = nullptr;
    if (interleaved != nullptr) {
      ordered.resize(static_cast<std::size_t>(count) * channels);
      for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        for (std::size_t c = 0; c < channels; ++c) ordered[i * channels + slot[c]] = interleaved[i * channels + c];
      }
      in = reinterpret_cast<const std::uint8_t*>(ordered.data());
    }
    const int room = swr_get_out_samples(swr.get(), static_cast<int>(count));
    if (room <= 0) return {out.data(), 0, 2};
    out.resize(static_cast<std::size_t>(room) * 2);
    auto* to = reinterpret_cast<std::uint8_t*>(out.data());
    const int made = swr_convert(swr.get(), &to, room, interleaved != nullptr ? &in : nullptr, static_cast<int>(count));
    if (made < 0) throw Error("resampling failed (" + av::errorText(made) + ")");
    return {out.data(), made, 2};
  }
};

WorkingConverter::WorkingConverter(int rate, std::vector<std::uint64_t> order)
    : channels_(static_cast<int>(order.size()))
{
  if (rate < kMinInputRate || rate > kMaxInputRate) {
    throw Error("a sample rate of " + std::to_string(rate) + " Hz is outside " + std::to_string(kMinInputRate) +
                " to " + std::to_string(kMaxInputRate) + " Hz");
  }
  if (channels_ < 1) throw Error("audio without channels");
  if (rate == kWorkingRate && channels_ <= 2) return;

  resampler_ = std::make_unique<Resampler>();
  resampler_->rate = rate;
  const std::uint64_t mask = std::accumulate(order.begin(), order.end(), std::uint64_t{0},
                                             [](std::uint64_t all, std::uint64_t bit) { return all | bit; });
  const bool known = std::popcount(mask) == channels_ &&
                     std::all_of(order.begin(), order.end(), [](std::uint64_t bit) { return std::popcount(bit) == 1; });
  if (known && channels_ > 1) {
    av_channel_layout_from_mask(&resampler_->layout.value, mask);
    // Native order is by bit: a channel's place is the number of lower bits.
    for (const std::uint64_t bit : order)
      resampler_->slot.push_back(static_cast<std::size_t>(std::popcount(mask & (bit - 1))));
  } else {
    av_channel_layout_default(&resampler_->layout.value, channels_);
    resampler_->slot.resize(static_cast<std::size_t>(channels_));
    std::iota(resampler_->slot.begin(), resampler_->slot.end(), std::size_t{0});
  }
  resampler_->open();
}

WorkingConverter::~WorkingConverter() = default;
WorkingConverter::WorkingConverter(WorkingConverter&&) noexcept = default;
WorkingConverter& WorkingConverter::operator=(WorkingConverter&&) noexcept = default;

void splitSides(const float* interleaved, std::size_t count, int channels, float* left, float* right)
{
  const auto stride = static_cast<std::size_t>(channels);
  for (std::size_t i = 0; i < count; ++i) {
    left[i] = interleaved[i * stride];
    right[i] = interleaved[i * stride + stride - 1];
  }
}

WorkingSamples WorkingConverter::convert(const float* interleaved, std::int64_t count)
{
  if (!resampler_) return {interleaved, count, channels_};
  return resampler_->run(interleaved, count);
}

WorkingSamples WorkingConverter::flush()
{
  if (!resampler_) return {nullptr, 0, channels_};
  return resampler_->run(nullptr, 0);
}

std::int64_t WorkingConverter::delay() const
{
  return resampler_ ? swr_get_delay(resampler_->swr.get(), kWorkingRate) : 0;
}

void WorkingConverter::reset()
{
  if (resampler_) resampler_->open();
}

}  // namespace trevo
