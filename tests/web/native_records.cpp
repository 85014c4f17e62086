// native_records: the audio records that the native hosts build for an audio
// file, for the browser tests to compare the page's own records with.
//
//   native_records FILE FPS GAIN > records
//
// Decodes FILE as trevo does (FFmpeg, into the working format) and writes
// the record of every frame at FPS, in order, 1,540 bytes each, to standard
// output. GAIN is as trevo's --gain: auto or track (the track gain of the
// whole file), follow (the follower, fed every frame from the first) or a
// fixed factor.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio/audio_decoder.h"
#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "host/audio/loudness.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/common/option_values.h"

namespace {

void writeRecords(const std::string& file, trevo::FrameRate rate, trevo::GainMode gain)
{
  trevo::AudioDecoder decoder(file, trevo::DecoderOptions{});
  const trevo::AudioTrack track = trevo::readAll(decoder);
  trevo::AudioRecordBuilder builder;
  trevo::FrameGain frameGain(gain, trevo::trackGainInMemory(gain, track.left, track.right), rate.seconds());
  AudioFrame record{};
  const std::int64_t frames = trevo::frameCount(track.sampleCount(), rate);
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    const std::int64_t start = trevo::frameStartSample(frame, rate);
    const std::span<const float> left = trevo::recordSamples(track.left, start);
    const std::span<const float> right = trevo::recordSamples(track.right, start);
    builder.build(left, right, frameGain.next(left, right), record);
    if (std::fwrite(&record, sizeof record, 1, stdout) != 1) throw trevo::Error("cannot write to standard output");
  }
  if (std::fflush(stdout) != 0) throw trevo::Error("cannot write to standard output");
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 4) {
    std::fprintf(stderr, "usage: native_records FILE FPS GAIN > records\n");
    return 2;
  }
  try {
    writeRecords(argv[1], trevo::parseFrameRate(argv[2]), trevo::parseGainMode(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "native_records: %s\n", e.what());
    return 1;
  }
  return 0;
}
