// The track gain's first pass and its tags.
#include "host/audio/track_loudness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/audio/audio_decoder.h"
#include "host/audio/auto_gain.h"
#include "host/audio/demo_track.h"
#include "host/audio/loudness.h"
#include "host/audio/loudness_cache.h"
#include "host/common/quoted.h"

namespace trevo {
namespace {

// A decimal number at the text's start, after spaces; the rest ("dB") is
// free.
std::optional<double> leadingNumber(const std::string& text)
{
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// What a track-gain tag may say: from -70 LUFS, the meter's own floor, to
// +6, past anything mastered. A gain of +-99 dB or R128's +-128 dB is a
// placeholder or a fault, not a measure.
bool plausibleLoudness(double lufs)
{
  return lufs >= -70 && lufs <= 6;
}

}  // namespace

std::optional<TrackLoudness> loudnessFromTags(const std::optional<std::string>& replayGain,
                                              const std::optional<std::string>& r128)
{
  if (replayGain) {
    if (const auto gain = leadingNumber(*replayGain); gain && std::fabs(*gain) < 100)
      return TrackLoudness{-18.0 - *gain, "REPLAYGAIN_TRACK_GAIN"};
  }
  if (r128) {
    char* end = nullptr;
    const long q78 = std::strtol(r128->c_str(), &end, 10);
    if (end != r128->c_str() && *end == '\0' && q78 >= -32768 && q78 <= 32767)
      return TrackLoudness{-23.0 - static_cast<double>(q78) / 256, "R128_TRACK_GAIN"};
  }
  return std::nullopt;
}

TrackLoudness trackLoudness(const std::filesystem::path& file, std::optional<int> audioStream,
                            const MeasureProgress& progress, const MessageSink& warn)
{
  const auto started = std::chrono::steady_clock::now();
  AudioDecoder decoder(file, DecoderOptions{0, {}, audioStream});
  const auto replayGain = decoder.tag("REPLAYGAIN_TRACK_GAIN");
  const auto r128 = decoder.tag("R128_TRACK_GAIN");
  if (auto tagged = loudnessFromTags(replayGain, r128)) {
    if (plausibleLoudness(*tagged->lufs)) return *tagged;
    if (warn) {
      warn(quoted(file) + ": " + tagged->from + " \"" + (tagged->from == "R128_TRACK_GAIN" ? *r128 : *replayGain) +
           "\" is beyond any real track's, so the loudness is measured instead");
    }
  }
  if (const auto kept = cachedLoudness(file, audioStream)) return TrackLoudness{*kept, "measured before"};
  LoudnessMeter meter;
  std::vector<float> left(16384), right(16384);
  const auto expected = decoder.expectedSamples();
  std::int64_t done = 0;
  while (const std::size_t got = decoder.read(left, right)) {
    meter.add(std::span(left).first(got), std::span(right).first(got));
    done += static_cast<std::int64_t>(got);
    if (progress && expected && *expected > 0)
      progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(*expected)));
  }
  const auto lufs = meter.integrated();
  keepLoudness(file, audioStream, lufs);
  return TrackLoudness{lufs, "measured",
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
}

TrackLoudness trackLoudness(const AudioTrack& track)
{
  const auto started = std::chrono::steady_clock::now();
  const auto lufs = integratedLoudness(track.left, track.right);
  return TrackLoudness{lufs, "measured",
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
}

std::optional<TrackGain> findTrackGain(const std::optional<std::filesystem::path>& input,
                                       std::optional<int> audioStream, const GainMode& mode, const MessageSink& warn,
                                       const MeasureProgress& progress)
{
  if (!mode.wantsTrack()) return std::nullopt;
  if (input && !wholeTrackKnown(*input)) {
    if (mode.kind == GainMode::Kind::Track && warn) {
      warn("--gain track: " + (*input == "-" ? std::string("standard input") : quoted(*input)) +
           " can be read only once, so the gain follows the music instead");
    }
    return std::nullopt;
  }
  const TrackLoudness loudness =
      input ? trackLoudness(*input, audioStream, progress, warn) : trackLoudness(makeDemoTrack());
  return TrackGain{trackGainFor(loudness.lufs), loudness};
}

std::vector<TrackGain> findTrackGains(const std::optional<std::filesystem::path>& input,
                                      const std::vector<std::filesystem::path>& moreInputs,
                                      std::optional<int> audioStream, const GainMode& mode, const MessageSink& warn,
                                      const MeasureProgress& progress)
{
  std::vector<TrackGain> gains;
  // Each track an equal share of the whole.
  const double tracks = static_cast<double>(moreInputs.size() + 1);
  const auto share = [&](std::size_t track) -> MeasureProgress {
    if (!progress) return {};
    return [&progress, track, tracks](double done) { progress((static_cast<double>(track) + done) / tracks); };
  };
  auto first = findTrackGain(input, audioStream, mode, warn, share(0));
  if (!first) return gains;
  gains.push_back(*first);
  for (std::size_t i = 0; i < moreInputs.size(); ++i) {
    const auto& file = moreInputs[i];
    // One that cannot be read twice leaves the whole album to the follower.
    const auto next = findTrackGain(file, audioStream, mode, warn, share(i + 1));
    if (!next) return {};
    gains.push_back(*next);
  }
  return gains;
}

bool wholeTrackKnown(const std::filesystem::path& input)
{
  std::error_code ec;
  return input != "-" && std::filesystem::is_regular_file(input, ec);
}

}  // namespace trevo
