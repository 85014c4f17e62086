// The conversion of OBS's audio to the working format.
#include "host/obs/working_converter.h"

#include <array>
#include <string>

#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/ffmpeg/ffmpeg_handles.h"

namespace trevo {

// Resamples planar float audio to working stereo, keeping one libswresample context across calls
// so that its filter history carries over between blocks. convert opens a context when there is
// none or the format changes, then appends each block's result through the scratch planes in out.
// A null swr means nothing is open: a failed open and reset both leave it so, and the next convert
// with samples opens afresh.
struct WorkingConverter::Impl {
  av::Swr swr;
  int channels = 0;
  int rate = 0;
  std::array<std::vector<float>, 2> out;

  void open(int newChannels, int newRate)
  {
    swr.reset();
    channels = 0;
    av::ChannelLayout in, target;
    av_channel_layout_default(&in.value, newChannels);
    av_channel_layout_default(&target.value, 2);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &target.value, AV_SAMPLE_FMT_FLTP, kWorkingRate, &in.value, AV_SAMPLE_FMT_FLTP,
                                 newRate, 0, nullptr);
    // Owned before rc is looked at, so every failure below frees it.
    swr.reset(raw);
    if (rc >= 0 && newChannels == 1) {
      // Mono to both sides at full level, as the decoder does; swresample's
      // own matrix would put a centre channel at -3 dB on each.
      const double both[2] = {1.0, 1.0};
      // Must come before swr_init, which builds the mixing from it. One input channel makes a
      // stride of 1: one gain per output row.
      rc = swr_set_matrix(swr.get(), both, 1);
    }
    if (rc >= 0) rc = swr_init(swr.get());
    if (rc < 0) {
      swr.reset();
      throw Error("cannot convert " + std::to_string(newRate) + " Hz, " + std::to_string(newChannels) +
                  "-channel audio (" + av::errorText(rc) + ")");
    }
    channels = newChannels;
    rate = newRate;
  }
};

WorkingConverter::WorkingConverter() : impl_(std::make_unique<Impl>()) {}
WorkingConverter::~WorkingConverter() = default;

void WorkingConverter::convert(const float* const* planes, int channels, int rate, int frames, std::vector<float>& left,
                               std::vector<float>& right)
{
  // Returns before the format check, so an empty block never drops a running conversion.
  if (frames <= 0) return;
  if (!impl_->swr || channels != impl_->channels || rate != impl_->rate) impl_->open(channels, rate);
  // An upper bound that counts samples still held from earlier calls, not the exact yield.
  const int room = swr_get_out_samples(impl_->swr.get(), frames);
  if (room <= 0) return;
  std::array<std::uint8_t*, 2> outPlanes{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    impl_->out[ch].resize(static_cast<std::size_t>(room));
    // Taken after the resize, which may move the buffer.
    outPlanes[ch] = reinterpret_cast<std::uint8_t*>(impl_->out[ch].data());
  }
  const int made = swr_convert(impl_->swr.get(), outPlanes.data(), room,
                               reinterpret_cast<const std::uint8_t**>(const_cast<const float**>(planes)), frames);
  if (made < 0) throw Error("resampling failed (" + av::errorText(made) + ")");
  // Samples per channel, often below room: 480 frames at 48,000 Hz average 441 at 44,100. Beyond n
  // the scratch is stale.
  const auto n = static_cast<std::ptrdiff_t>(made);
  left.insert(left.end(), impl_->out[0].begin(), impl_->out[0].begin() + n);
  right.insert(right.end(), impl_->out[1].begin(), impl_->out[1].begin() + n);
}

std::int64_t WorkingConverter::delay() const
{
  // The base passed in makes the delay count in working samples, not input ones.
  return impl_->swr ? swr_get_delay(impl_->swr.get(), kWorkingRate) : 0;
}

void WorkingConverter::reset()
{
  impl_->swr.reset();
  impl_->channels = 0;
  impl_->rate = 0;
}

}  // namespace trevo
