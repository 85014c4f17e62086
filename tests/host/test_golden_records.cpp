// The streamed audio path builds exactly the records that the whole-file
// path built: hashes of every record of fixed inputs, against the checked-in
// golden_records.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "host/audio/audio_decoder.h"
#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "host/audio/demo_track.h"
#include "host/audio/loudness.h"
#include "host/audio/sample_window.h"
#include "host/common/fnv1a.h"
#include "host/common/frame_timing.h"
#include "tests/host/golden_inputs.h"

namespace {

using trevo::FrameRate;

struct Golden {
  std::string rate;
  std::int64_t frames = 0;
  std::string hash;
};

std::map<std::string, Golden> readGolden()
{
  std::map<std::string, Golden> golden;
  std::ifstream in(TEST_GOLDEN_RECORDS);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, name;
    Golden g;
    if (words >> kind >> name >> g.rate >> g.frames >> g.hash && kind == "records") golden[name] = g;
  }
  return golden;
}

struct Case {
  const char* name;
  const char* input;  // "" for the demo
  double start;
  double duration;  // 0: to the end
  FrameRate rate;
  trevo::GainMode gain = trevo::GainMode::fixed(1);
};

constexpr trevo::GainMode kFollow(trevo::GainMode::Kind::Follow);

void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class GoldenRecords : public testing::TestWithParam<Case> {};

TEST_P(GoldenRecords, StreamedRecordsEqualTheWholeFileOnes)
{
  const Case& c = GetParam();
  const auto golden = readGolden();
  ASSERT_EQ(golden.count(c.name), 1u) << c.name << " is not in " << TEST_GOLDEN_RECORDS;
  const Golden& want = golden.at(c.name);

  const std::int64_t start = trevo::secondsToSamples(c.start);
  std::unique_ptr<trevo::AudioSource> source;
  trevo::AudioTrack demo;
  if (std::string(c.input).empty()) {
    demo = trevo::makeDemoTrack();
    source = std::make_unique<trevo::TrackSource>(demo, start);
  } else {
    // A file per case: the cases may run at once.
    const auto file = trevo::testing::scratchFile(std::string(c.name) + ".wav");
    if (std::string(c.input) == "tone.wav")
      trevo::testing::writeGoldenTone(file);
    else
      trevo::testing::writeGoldenNoise48k(file);
    source = std::make_unique<trevo::AudioDecoder>(file, trevo::DecoderOptions{start, {}});
  }
  trevo::SampleWindow window(*source, c.duration > 0 ? trevo::secondsToSamples(c.duration) : -1);

  trevo::AudioRecordBuilder builder;
  // The track gain, as a host that knows the whole track finds it first.
  std::optional<float> trackGain;
  if (c.gain.wantsTrack()) {
    trevo::AudioTrack whole = demo;
    if (!std::string(c.input).empty()) {
      trevo::AudioDecoder decoder(trevo::testing::scratchFile(std::string(c.name) + ".wav"), {});
      whole = trevo::readAll(decoder);
    }
    trackGain = trevo::trackGainInMemory(c.gain, whole.left, whole.right);
  }
  trevo::FrameGain gain(c.gain, trackGain, c.rate.seconds());
  AudioFrame record{};
  trevo::Fnv1a64 hash;
  std::int64_t n = 0;
  for (;; ++n) {
    const std::int64_t from = trevo::frameStartSample(n, c.rate);
    window.fillTo(from + trevo::kRecordSamples);
    if (from >= window.end()) break;
    const auto left = window.left(from, trevo::kRecordSamples), right = window.right(from, trevo::kRecordSamples);
    builder.build(left, right, gain.next(left, right), record);
    hash.addBytes({reinterpret_cast<const std::uint8_t*>(&record), sizeof record});
    window.dropBefore(trevo::frameStartSample(n + 1, c.rate));
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash.value()));
  EXPECT_EQ(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den), want.rate);
  EXPECT_EQ(n, want.frames);
  EXPECT_EQ(std::string(hex), want.hash);
}

INSTANTIATE_TEST_SUITE_P(Inputs, GoldenRecords,
                         testing::Values(Case{"tone", "tone.wav", 0, 0, {30, 1}},
                                         Case{"noise48k", "noise48k.wav", 0, 0, {30000, 1001}},
                                         Case{"demo", "", 0, 0, {30, 1}},
                                         Case{"tone-from-1.25-for-1", "tone.wav", 1.25, 1, {25, 1}},
                                         Case{"noise48k-from-1.5", "noise48k.wav", 1.5, 0, {30, 1}},
                                         Case{"demo-auto", "", 0, 0, {30, 1}, {}},
                                         Case{"noise48k-auto", "noise48k.wav", 0, 0, {30000, 1001}, {}},
                                         Case{"demo-follow", "", 0, 0, {30, 1}, kFollow},
                                         Case{"noise48k-follow", "noise48k.wav", 0, 0, {30000, 1001}, kFollow}),
                         [](const auto& param) {
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (ch == '-' || ch == '.') ch = '_';
                           return name;
                         });

}  // namespace
