// Fuzz target: the audio record builder and the automatic gain on arbitrary
// float samples (NaN, infinities, denormals, full-scale square waves, any
// gain). Besides the record's ranges it checks the builder's promises about
// its input: the samples are the plain rule round(clamp(gain * x, -1, 1) *
// 127); a NaN counts as 0, a short span reads as zeros after its end and a
// long one only to kRecordSamples, so the record equals the one built from
// the samples written out that way; a channel that conditions to silence has
// no spectrum (all of this with the offset removal off; with it on, the
// record still keeps to its ranges). The automatic gain, fed the frames in order as a host feeds
// it, must give 1 until a frame reaches its gate, hold through frames below
// it, and otherwise stay within its bounds; its followed level stays finite
// and within the levels it was given.
//
// Input, little-endian:
//   u8 mode: bit 0 the automatic gain sets every record's gain; bit 1 each
//      record's gain field is instead its new frame time, as for a host
//      whose frames are not evenly spaced
//   f32 frame time in seconds, for the automatic gain (any value)
// then a sequence of records until the input ends:
//   f32 gain, u16 left count, u16 right count (each modulo 1,025)
//   the left samples, then the right ones, f32 each (cut short where the
//   input ends)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "record_checks.h"

namespace {

using trevo::kRecordSamples;
using trevo::fuzz::InputReader;

constexpr std::size_t kMaxSpan = 2 * kRecordSamples;

[[noreturn]] void Fail(const std::string& what)
{
  trevo::fuzz::Fail("fuzz_records", what);
}

std::vector<float> ReadSamples(InputReader& input, std::size_t count)
{
  std::vector<float> samples(std::min(count, input.left() / sizeof(float)));
  input.ReadBytes(samples.data(), samples.size() * sizeof(float));
  return samples;
}

// The samples a record shows, written out in full: NaN as 0, zeros after
// the end of a short span, nothing past kRecordSamples.
std::array<float, kRecordSamples> WrittenOut(std::span<const float> samples)
{
  std::array<float, kRecordSamples> out{};
  for (std::size_t i = 0; i < out.size() && i < samples.size(); ++i)
    out[i] = std::isnan(samples[i]) ? 0.0f : samples[i];
  return out;
}

// The waveform rule, done plainly in the same float arithmetic: the sample
// scaled and held to [-1, 1] (NaN as 0), then to 8 bits.
float Conditioned(float x, float gain)
{
  const float v = gain * x;
  if (std::isnan(v)) return 0.0f;
  return std::min(1.0f, std::max(-1.0f, v));
}

int PlainSample(float conditioned)
{
  return static_cast<int>(std::lround(conditioned * 127.0f));
}

void CheckChannel(const AudioFrame& record, int c, std::span<const float> samples, float gain)
{
  const auto written = WrittenOut(samples);
  bool silent = true;
  for (int i = 0; i < kRecordSamples; ++i) {
    const float v = Conditioned(written[static_cast<std::size_t>(i)], gain);
    const int expected = PlainSample(v);
    silent = silent && v == 0.0f;
    if (record.samples[c][i] != expected) {
      Fail("sample " + std::to_string(i) + " of channel " + std::to_string(c) + " is " +
           std::to_string(record.samples[c][i]) + ", the rule gives " + std::to_string(expected));
    }
  }
  if (!silent) return;
  for (int k = 0; k < 256; ++k) {
    if (record.bands[c][k] != 0)
      Fail("band " + std::to_string(k) + " of a silent channel " + std::to_string(c) + " is not 0");
  }
}

// The automatic gain as a host drives it, and what it must keep to.
class CheckedAutoGain {
 public:
  explicit CheckedAutoGain(double frameSeconds) : gain_(frameSeconds) {}

  void SetFrameSeconds(double frameSeconds) { gain_.setFrameSeconds(frameSeconds); }

  // The gain for the next frame, from the samples its record shows.
  float Next(std::span<const float> left, std::span<const float> right)
  {
    left = left.first(std::min<std::size_t>(left.size(), kRecordSamples));
    right = right.first(std::min<std::size_t>(right.size(), kRecordSamples));
    const double level = trevo::frameLevel(left, right);
    if (!(level >= 0.0 && level <= 1.0)) Fail("a frame's level is " + std::to_string(level));
    const float before = gain_.gain();
    const double followedBefore = gain_.envelope();
    const float gain = gain_.next(left, right);
    if (gain != gain_.gain()) Fail("next() and gain() disagree");
    if (level < trevo::kAutoGainGate) {
      if (gain != before || gain_.envelope() != followedBefore) Fail("a frame below the gate moved the gain");
      return gain;
    }
    if (!heard_) lowest_ = highest_ = level;
    heard_ = true;
    lowest_ = std::min(lowest_, level);
    highest_ = std::max(highest_, level);
    // The followed level moves between the levels it was given (with a
    // little room for rounding), so the gain is finite and bounded.
    const double followed = gain_.envelope();
    if (!(followed >= lowest_ * (1 - 1e-9) && followed <= highest_ * (1 + 1e-9))) {
      Fail("the followed level " + std::to_string(followed) + " left the levels given, " + std::to_string(lowest_) +
           " to " + std::to_string(highest_));
    }
    if (!(gain >= trevo::kAutoGainMin && gain <= trevo::kAutoGainMax)) {
      Fail("the automatic gain is " + std::to_string(gain));
    }
    return gain;
  }

  // Before any frame reached the gate the gain is 1.
  void CheckUnheard(float gain) const
  {
    if (!heard_ && gain != 1.0f) Fail("the automatic gain is " + std::to_string(gain) + " before any sound");
  }

 private:
  trevo::AutoGain gain_;
  bool heard_ = false;
  double lowest_ = 0;
  double highest_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // The transform's plan is made once, as a host makes one builder. The
  // rules above are those of the samples as given; a host's builder also
  // takes a large constant offset off, which follows the frames before, so
  // it is held to the record's ranges alone.
  static trevo::AudioRecordBuilder builder(trevo::AudioRecordBuilder::OffsetRemoval::Off);
  static trevo::AudioRecordBuilder hostBuilder;
  InputReader input(data, size);
  std::uint8_t mode = 0;
  float frameSeconds = 0;
  if (!input.Read(mode) || !input.Read(frameSeconds)) return 0;
  const bool automatic = (mode & 1) != 0;
  const bool uneven = (mode & 2) != 0;
  CheckedAutoGain autoGain(frameSeconds);

  float gain = 0;
  std::uint16_t leftCount = 0;
  std::uint16_t rightCount = 0;
  while (input.Read(gain) && input.Read(leftCount) && input.Read(rightCount)) {
    const std::vector<float> left = ReadSamples(input, leftCount % (kMaxSpan + 1));
    const std::vector<float> right = ReadSamples(input, rightCount % (kMaxSpan + 1));
    if (automatic) {
      if (uneven) autoGain.SetFrameSeconds(gain);
      gain = autoGain.Next(left, right);
      autoGain.CheckUnheard(gain);
    }

    AudioFrame record;
    std::memset(&record, 0x5A, sizeof record);
    hostBuilder.build(left, right, gain, record);
    if (const std::string fault = trevo::fuzz::RecordFault(record); !fault.empty())
      Fail("with the offset taken off: " + fault);
    std::memset(&record, 0x5A, sizeof record);
    builder.build(left, right, gain, record);
    if (const std::string fault = trevo::fuzz::RecordFault(record); !fault.empty()) Fail(fault);
    CheckChannel(record, 0, left, gain);
    CheckChannel(record, 1, right, gain);

    const auto leftOut = WrittenOut(left);
    const auto rightOut = WrittenOut(right);
    AudioFrame same;
    std::memset(&same, 0xA5, sizeof same);
    builder.build(leftOut, rightOut, gain, same);
    if (std::memcmp(&record, &same, sizeof record) != 0) {
      Fail("the record of " + std::to_string(left.size()) + " + " + std::to_string(right.size()) +
           " samples differs from the one of the same samples written out (NaN as 0, zeros to the end)");
    }
  }
  return 0;
}
