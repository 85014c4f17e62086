// The track gain measured on a thread of its own, a chunk at a time.
#include "host/play/track_gain_pass.h"

#include <cmath>
#include <exception>
#include <vector>

#include "host/audio/audio_decoder.h"
#include "host/audio/auto_gain.h"
#include "host/audio/demo_track.h"
#include "host/audio/loudness.h"
#include "host/audio/track_loudness.h"
#include "host/common/interrupt.h"

namespace trevo {

TrackGainPass::TrackGainPass(const std::optional<std::filesystem::path>& input, const GainMode& mode,
                             const MessageSink& warn)
{
  if (!mode.wantsTrack()) return;
  if (input && !wholeTrackKnown(*input)) {
    findTrackGain(input, std::nullopt, mode, warn);  // for its word on --gain track
    return;
  }
  started_ = true;
  thread_ = std::jthread([this, input](std::stop_token stop) { measure(input, stop); });
}

TrackGainPass::~TrackGainPass() = default;

void TrackGainPass::measure(const std::optional<std::filesystem::path>& input, std::stop_token stop)
{
  try {
    if (!input) {
      gain_ = trackGainFor(trackLoudness(makeDemoTrack()).lufs);
    } else {
      AudioDecoder decoder(*input, DecoderOptions{});
      if (const auto tagged = loudnessFromTags(decoder.tag("REPLAYGAIN_TRACK_GAIN"), decoder.tag("R128_TRACK_GAIN"))) {
        gain_ = trackGainFor(tagged->lufs);
      } else {
        const auto expected = decoder.expectedSamples();
        LoudnessMeter meter;
        std::vector<float> left(16384), right(16384);
        std::int64_t measured = 0;
        while (!stop.stop_requested()) {
          const std::size_t got = decoder.read(left, right);
          if (got == 0) break;
          meter.add(std::span(left).first(got), std::span(right).first(got));
          measured += static_cast<std::int64_t>(got);
          if (expected && *expected > 0)
            share_.store(std::min(1.0, static_cast<double>(measured) / static_cast<double>(*expected)),
                         std::memory_order_relaxed);
        }
        if (!stop.stop_requested()) gain_ = trackGainFor(meter.integrated());
      }
    }
  } catch (const Interrupted&) {
    // The player ends on the same signal.
  } catch (const std::exception& e) {
    failure_ = e.what();
  }
  done_.store(true, std::memory_order_release);
}

std::optional<float> TrackGainPass::take(const MessageSink& warn)
{
  if (!started_ || taken_ || !done_.load(std::memory_order_acquire)) return std::nullopt;
  taken_ = true;
  if (!failure_.empty() && warn)
    warn("the track gain could not be measured (" + failure_ + "); the gain follows the music");
  return gain_;
}

std::string measuringText(double share)
{
  if (share <= 0) return "measuring the track gain";
  return "measuring the track gain, " + std::to_string(static_cast<int>(std::floor(share * 100))) + " %";
}

}  // namespace trevo
