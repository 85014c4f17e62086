// The whole track's loudness for the track gain (host/audio/auto_gain.h):
// from its ReplayGain or R128 track-gain tags when it has them, else from a
// first pass that only decodes it into the working format and meters it
// (host/audio/loudness.h), a chunk at a time, so memory stays bounded on a
// file of any length and a signal ends it as it ends a render.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/audio_source.h"
#include "host/common/gain_mode.h"
#include "host/common/messages.h"

namespace trevo {

struct TrackLoudness {
  std::optional<double> lufs;  // none: no sound at all
  // Where the figure comes from: "REPLAYGAIN_TRACK_GAIN", "R128_TRACK_GAIN"
  // or "measured".
  std::string from;
  double seconds = 0;  // the first pass's wall time; 0 from tags
};

// The loudness that track-gain tags state: REPLAYGAIN_TRACK_GAIN ("-6.52
// dB", the gain to -18 LUFS) wins over R128_TRACK_GAIN (a whole number in
// 1/256 dB, the gain to -23 LUFS, as Ogg Opus carries it). None when neither
// is given or reads as a gain.
std::optional<TrackLoudness> loudnessFromTags(const std::optional<std::string>& replayGain,
                                              const std::optional<std::string>& r128);

// Told now and then during a first pass how much of it is done, 0 to 1.
using MeasureProgress = std::function<void(double done)>;

// The loudness of the file's audio stream (the nth, or FFmpeg's choice), its
// tags first, then what an earlier pass measured of the file as it is now
// (host/audio/loudness_cache.h; from is then "measured before"), else
// measured now and kept. Throws what AudioDecoder throws (Error naming the
// file, Interrupted); damage is left for the render's own decode to report.
// warn hears of track-gain tags that no real track carries, which are
// passed over for a measure.
TrackLoudness trackLoudness(const std::filesystem::path& file, std::optional<int> audioStream,
                            const MeasureProgress& progress = {}, const MessageSink& warn = {});

// Measured over a track in memory (the demo).
TrackLoudness trackLoudness(const AudioTrack& track);

// Whether a render of this input can know the whole track before it draws:
// a regular file can be read twice; standard input and pipes cannot.
bool wholeTrackKnown(const std::filesystem::path& input);

struct TrackGain {
  float gain = 1;  // trackGainFor(loudness.lufs)
  TrackLoudness loudness;
};

// What a host that plays `input` (none: the built-in demo) from its start
// needs for the gain `mode`: the track gain where the mode wants it and the
// whole track can be known, else none (the host follows; for --gain track
// a line through warn says why).
std::optional<TrackGain> findTrackGain(const std::optional<std::filesystem::path>& input,
                                       std::optional<int> audioStream, const GainMode& mode, const MessageSink& warn,
                                       const MeasureProgress& progress = {});

// The same for an album (input, then moreInputs, back to back): one track
// gain for each, in order, or none at all.
std::vector<TrackGain> findTrackGains(const std::optional<std::filesystem::path>& input,
                                      const std::vector<std::filesystem::path>& moreInputs,
                                      std::optional<int> audioStream, const GainMode& mode, const MessageSink& warn,
                                      const MeasureProgress& progress = {});

}  // namespace trevo
