// The audio record: 8-bit waveform, the dB curve of the bands, gain,
// clamping, the window, and where a frame's samples begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>

#include "host/audio/audio_record.h"
#include "host/audio/audio_source.h"
#include "host/common/frame_timing.h"
#include "tests/host/test_audio_fixtures.h"

namespace {

using trevo::AudioTrack;
using trevo::FrameRate;

constexpr FrameRate k30{30, 1};

// The sync rule: frame n's record holds the samples from its start on, so a
// click at exactly 2.000 s first shows in frame 60 at 30 fps.
TEST(AudioFrameBuilder, ClickAtTwoSecondsFirstShowsInFrame60)
{
  AudioTrack track;
  track.left.assign(3 * 44100, 0.0f);
  track.right = track.left;
  track.left[2 * 44100] = 1.0f;

  trevo::AudioRecordBuilder builder;
  AudioFrame silent{}, frame{};
  builder.build({}, {}, 1.0f, silent);
  int first = -1;
  for (int n = 0; n < 90 && first < 0; ++n) {
    trevo::testing::buildAt(builder, track, trevo::frameStartSample(n, k30), 1.0f, frame);
    if (std::memcmp(&frame, &silent, sizeof frame) != 0) first = n;
  }
  EXPECT_EQ(first, 60);
  EXPECT_EQ(frame.samples[0][0], 127);
}

// A test signal: a function of the sample index, per channel.
using Signal = std::function<float(int)>;

Signal sine(double amplitude, double bin)
{
  return [=](int i) { return static_cast<float>(amplitude * std::cos(2.0 * std::numbers::pi * bin * i / 512.0)); };
}
Signal constant(float v)
{
  return [=](int) { return v; };
}

struct RecordCase {
  const char* label;
  Signal left;
  Signal right;
  float gain;
  int expectMax;  // largest and smallest sample of channel 0
  int expectMin;
  int peakBand;          // the band with the largest value in channel 0
  int peakValue;         // and its value
  bool clipped = false;  // clipping adds harmonics: other bands light up too
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
  *os << c.label;
}

class AudioRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(AudioRecord, MapsSamplesAndBands)
{
  const RecordCase& c = GetParam();
  AudioTrack track;
  for (int i = 0; i < 512; ++i) {
    track.left.push_back(c.left(i));
    track.right.push_back(c.right(i));
  }
  AudioFrame frame;
  std::memset(&frame, 0x55, sizeof frame);  // the builder must write every byte
  trevo::AudioRecordBuilder builder(trevo::AudioRecordBuilder::OffsetRemoval::Off);
  trevo::testing::buildAt(builder, track, 0, c.gain, frame);

  EXPECT_EQ(frame.header, 0);
  const auto [lo, hi] = std::minmax_element(std::begin(frame.samples[0]), std::end(frame.samples[0]));
  EXPECT_EQ(*hi, c.expectMax);
  EXPECT_EQ(*lo, c.expectMin);
  const auto* peak = std::max_element(std::begin(frame.bands[0]), std::end(frame.bands[0]));
  EXPECT_EQ(peak - std::begin(frame.bands[0]), c.peakBand);
  EXPECT_EQ(*peak, c.peakValue);
  for (int k = 0; k < 256; ++k) {
    EXPECT_GE(frame.bands[0][k], 0) << "band " << k;
    // A tone lights its own band and the window's main lobe, not the rest.
    if (!c.clipped && c.peakValue > 0 && c.peakBand > 0 && std::abs(k - c.peakBand) > 8) {
      EXPECT_LT(frame.bands[0][k], c.peakValue / 2) << "band " << k;
    }
  }
}

// dB of the bands: value = round((20 log10(amplitude) + 60) / 60 * 127).
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioRecord,
    testing::Values(RecordCase{"silence", constant(0), constant(0), 1.0f, 0, 0, 0, 0},
                    RecordCase{"fullScaleSine", sine(1.0, 32), constant(0), 1.0f, 127, -127, 32, 127},
                    RecordCase{"halfScaleSine", sine(0.5, 16), constant(0), 1.0f, 64, -64, 16, 114},  // -6.02 dB
                    RecordCase{"quietSine", sine(0.01, 100), constant(0), 1.0f, 1, -1, 100, 42},      // -40 dB
                    RecordCase{"belowTheFloor", sine(0.0005, 50), constant(0), 1.0f, 0, 0, 0, 0},     // -66 dB
                    RecordCase{"gainRestoresFullScale", sine(0.1, 32), constant(0), 10.0f, 127, -127, 32, 127},
                    RecordCase{"gainClampsSamples", sine(0.5, 4), constant(0), 4.0f, 127, -127, 4, 127, true},
                    RecordCase{"loudInputClamps", sine(3.0, 4), constant(0), 1.0f, 127, -127, 4, 127, true},
                    RecordCase{"halfDc", constant(0.5f), constant(0), 1.0f, 64, 64, 0, 114},
                    RecordCase{"negativeDc", constant(-0.25f), constant(0), 1.0f, -32, -32, 0, 102},  // -12.04 dB
                    RecordCase{"notANumber", constant(std::numeric_limits<float>::quiet_NaN()), constant(0), 1.0f, 0, 0,
                               0, 0},
                    RecordCase{"rightOnlyLeavesLeftSilent", constant(0), sine(1.0, 20), 1.0f, 0, 0, 0, 0}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(AudioFrameBuilder, ChannelsStayApart)
{
  AudioTrack track;
  for (int i = 0; i < 512; ++i) {
    track.left.push_back(sine(1.0, 8)(i));
    track.right.push_back(sine(0.5, 32)(i));
  }
  AudioFrame frame{};
  trevo::AudioRecordBuilder builder;
  trevo::testing::buildAt(builder, track, 0, 1.0f, frame);
  EXPECT_EQ(std::max_element(std::begin(frame.bands[0]), std::end(frame.bands[0])) - frame.bands[0], 8);
  EXPECT_EQ(std::max_element(std::begin(frame.bands[1]), std::end(frame.bands[1])) - frame.bands[1], 32);
  EXPECT_EQ(frame.bands[1][32], 114);
  EXPECT_EQ(*std::max_element(std::begin(frame.samples[1]), std::end(frame.samples[1])), 64);
}

// Past the end of the audio the record is silence; a window that runs over
// the end holds the last samples and then zeros.
TEST(AudioFrameBuilder, PastTheEndIsSilence)
{
  AudioTrack track;
  track.left.assign(1000, 0.5f);
  track.right.assign(1000, -0.5f);
  trevo::AudioRecordBuilder builder(trevo::AudioRecordBuilder::OffsetRemoval::Off);
  AudioFrame frame{};

  trevo::testing::buildAt(builder, track, 900, 1.0f, frame);
  for (int i = 0; i < 512; ++i) {
    EXPECT_EQ(frame.samples[0][i], i < 100 ? 64 : 0) << i;
    EXPECT_EQ(frame.samples[1][i], i < 100 ? -64 : 0) << i;
  }

  for (std::int64_t start : {1000LL, 5000LL, -600LL}) {
    trevo::testing::buildAt(builder, track, start, 1.0f, frame);
    AudioFrame silent{};
    EXPECT_EQ(std::memcmp(&frame, &silent, sizeof frame), 0) << "from sample " << start;
  }
}

// A constant offset far beyond any recording's is taken off before the
// gain; ordinary audio, offsets of the size recordings carry and bass that
// the frames see at the same phase each time give the records they always
// did, bit for bit. Each case builds 90 frames at 30 fps in order.
struct OffsetCase {
  const char* label;
  std::function<float(std::int64_t)> signal;
  float gain;
  bool removed;       // the offset is taken off from the first frame on
  int largestSample;  // with it taken off: the largest |sample| of any frame
};

void PrintTo(const OffsetCase& c, std::ostream* os)
{
  *os << c.label;
}

class Offset : public testing::TestWithParam<OffsetCase> {};

TEST_P(Offset, IsTakenOffOnlyWhereItIsWorthIt)
{
  const OffsetCase& c = GetParam();
  AudioTrack track;
  for (std::int64_t i = 0; i < 3 * 44100 + 512; ++i) track.left.push_back(c.signal(i));
  track.right.assign(track.left.size(), 0.0f);
  trevo::AudioRecordBuilder on;
  trevo::AudioRecordBuilder off(trevo::AudioRecordBuilder::OffsetRemoval::Off);
  int largest = 0;
  for (int n = 0; n < 90; ++n) {
    AudioFrame a{};
    AudioFrame b{};
    trevo::testing::buildAt(on, track, trevo::frameStartSample(n, k30), c.gain, a);
    trevo::testing::buildAt(off, track, trevo::frameStartSample(n, k30), c.gain, b);
    if (!c.removed) {
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "frame " << n;
      continue;
    }
    EXPECT_NE(on.offsetRemoved(0), 0.0f) << "frame " << n;
    EXPECT_EQ(on.offsetRemoved(1), 0.0f) << "frame " << n;
    for (const std::int8_t v : a.samples[0]) largest = std::max(largest, std::abs(static_cast<int>(v)));
  }
  if (c.removed) {
    EXPECT_EQ(largest, c.largestSample);
  }
}

float tone(std::int64_t i, double hz, double amplitude)
{
  return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Offset,
    testing::Values(
        // +27 dB of track gain on silence and on quiet music over a 0.1 offset.
        OffsetCase{"silenceOnAnOffset", [](std::int64_t) { return 0.1f; }, 22.4f, true, 0},
        OffsetCase{"quietMusicOnAnOffset", [](std::int64_t i) { return 0.1f + tone(i, 440, 0.004); }, 22.4f, true, 11},
        OffsetCase{"negativeOffset", [](std::int64_t i) { return -0.3f + tone(i, 1000, 0.01); }, 1.0f, true, 1},
        OffsetCase{"music", [](std::int64_t i) { return tone(i, 220, 0.4) + tone(i, 55, 0.3); }, 1.0f, false, 0},
        OffsetCase{"musicWithARecordingsOffset", [](std::int64_t i) { return 0.002f + tone(i, 110, 0.05); }, 22.4f,
                   false, 0},
        // 60 Hz is two whole periods a frame apart at 30 fps: each record
        // sees the same part of it, whose mean is far from 0.
        OffsetCase{"bassAtTheFramePhase", [](std::int64_t i) { return tone(i, 60, 0.8); }, 1.0f, false, 0},
        OffsetCase{"quietBassAtTheFramePhase", [](std::int64_t i) { return tone(i, 60, 0.02); }, 22.4f, false, 0}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
