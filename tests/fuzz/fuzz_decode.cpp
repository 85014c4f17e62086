// Fuzz target: the streaming decoder on a file held in memory (FFmpeg reads
// it through a custom AVIOContext, so every container and codec it builds in
// is in play), through to the working samples and the audio record of every
// frame they make. A bad file may only end in Error naming the input, or in
// the one warning once the audio has ended; any other exception, a read that
// hands out more than it was asked, a second warning or a record outside its
// ranges is a fault. Inputs that decode past three seconds are decoded a
// second time from a second before their end, which takes the seeking path.
//
// Input: the file itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz_input.h"
#include "host/audio/audio_decoder.h"
#include "host/audio/audio_record.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "record_checks.h"

namespace {

constexpr char kName[] = "fuzz input";
// Working samples decoded per pass at most, so that every input stays quick
// whatever length its header claims.
constexpr std::int64_t kMaxSamples = 8 * trevo::kWorkingRate;
// Inputs that decode longer than this are decoded again from a second before
// their end: the decoder seeks only for starts past two seconds.
constexpr std::int64_t kSeekFrom = 3 * trevo::kWorkingRate;
// One record per frame at 30 fps.
constexpr std::int64_t kFrameSamples = trevo::kWorkingRate / 30;

[[noreturn]] void Fail(const std::string& what)
{
  trevo::fuzz::Fail("fuzz_decode", what);
}

void ExpectNamed(const std::string& what, const std::string& message)
{
  if (message.rfind(kName, 0) != 0) Fail(what + " does not name the input: \"" + message + "\"");
}

// Decodes from start to the end or kMaxSamples, building the record of every
// frame; the number of samples handed out.
std::int64_t Decode(std::span<const std::uint8_t> file, std::int64_t start)
{
  static trevo::AudioRecordBuilder builder;
  int warnings = 0;
  trevo::DecoderOptions options;
  options.startSample = start;
  options.warn = [&](const std::string& line) {
    ExpectNamed("the warning", line);
    if (++warnings > 1) Fail("a second warning: \"" + line + "\"");
  };

  std::int64_t total = 0;
  try {
    trevo::AudioDecoder decoder(file, kName, options);
    (void)decoder.expectedSamples();
    (void)decoder.statedSeconds();

    // Chunks of a size that does not divide a frame, so records straddle them.
    constexpr std::size_t kChunk = 1000;
    std::vector<float> left, right;
    std::int64_t recorded = 0;  // frames built so far, in samples
    for (;;) {
      left.resize(static_cast<std::size_t>(total) + kChunk);
      right.resize(static_cast<std::size_t>(total) + kChunk);
      const std::size_t got = decoder.read(std::span(left).subspan(static_cast<std::size_t>(total)),
                                           std::span(right).subspan(static_cast<std::size_t>(total)));
      if (got > kChunk) Fail("a read of " + std::to_string(kChunk) + " samples gave " + std::to_string(got));
      total += static_cast<std::int64_t>(got);
      const bool done = got == 0 || total >= kMaxSamples;
      // Every frame that starts in what is held, the last ones cut short.
      for (; recorded < total && (done || recorded + trevo::kRecordSamples <= total); recorded += kFrameSamples) {
        const auto from = static_cast<std::size_t>(recorded);
        const auto count = std::min<std::size_t>(trevo::kRecordSamples, static_cast<std::size_t>(total) - from);
        AudioFrame record;
        builder.build(std::span(left).subspan(from, count), std::span(right).subspan(from, count), 1.0f, record);
        if (const std::string fault = trevo::fuzz::RecordFault(record); !fault.empty()) Fail(fault);
      }
      if (done) break;
    }
    if (total < kMaxSamples && decoder.read(std::span(left).first(kChunk), std::span(right).first(kChunk)) != 0) {
      Fail("a read after the end gave samples");
    }
  } catch (const trevo::Error& error) {
    ExpectNamed("the error", error.what());
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // FFmpeg's own complaints about damaged input would fill the log and slow
  // every run; what it reports reaches us through its return codes.
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  const std::span<const std::uint8_t> file(data, size);
  const std::int64_t total = Decode(file, 0);
  if (total > kSeekFrom) Decode(file, total - trevo::kWorkingRate);
  return 0;
}
