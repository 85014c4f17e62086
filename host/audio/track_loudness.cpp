// The track gain's first pass and its tags.
#include "host/audio/track_loudness.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/audio/audio_decoder.h"
#include "host/audio/auto_gain.h"
#include "host/audio/demo_track.h"
#include "host/audio/loudness.h"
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

TrackLoudness trackLoudness(const std::filesystem::path& file, std::optional<int> audioStream)
{
  const auto started = std::chrono::steady_clock::now();
  AudioDecoder decoder(file, DecoderOptions{0, {}, audioStream});
  if (auto tagged = loudnessFromTags(decoder.tag("REPLAYGAIN_TRACK_GAIN"), decoder.tag("R128_TRACK_GAIN")))
    return *tagged;
  LoudnessMeter meter;
  std::vector<float> left(16384), right(16384);
  while (const std::size_t got = decoder.read(left, right))
    meter.add(std::span(left).first(got), std::span(right).first(got));
  return TrackLoudness{meter.integrated(), "measured",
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
                                       std::optional<int> audioStream, const GainMode& mode, const MessageSink& warn)
{
  if (!mode.wantsTrack()) return std::nullopt;
  if (input && !wholeTrackKnown(*input)) {
    if (mode.kind == GainMode::Kind::Track && warn) {
      warn("--gain track: " + (*input == "-" ? std::string("standard input") : quoted(*input)) +
           " can be read only once, so the gain follows the music instead");
    }
    return std::nullopt;
  }
  const TrackLoudness loudness = input ? trackLoudness(*input, audioStream) : trackLoudness(makeDemoTrack());
  return TrackGain{trackGainFor(loudness.lufs), loudness};
}

std::vector<TrackGain> findTrackGains(const std::optional<std::filesystem::path>& input,
                                      const std::vector<std::filesystem::path>& moreInputs,
                                      std::optional<int> audioStream, const GainMode& mode, const MessageSink& warn)
{
  std::vector<TrackGain> gains;
  auto first = findTrackGain(input, audioStream, mode, warn);
  if (!first) return gains;
  gains.push_back(*first);
  for (const auto& file : moreInputs) {
    // One that cannot be read twice leaves the whole album to the follower.
    const auto next = findTrackGain(file, audioStream, mode, warn);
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
