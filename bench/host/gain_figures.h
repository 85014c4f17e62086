// How far the module's ribbon follows the music under a gain: the radius
// factor that the module itself derives from each audio record, its spread
// over a track, and its per-second correlation with the music's loudness.
// Also the generated signals these figures are quoted for. Shared by the
// gain report (bench/host) and the tests of the automatic gain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "host/audio/audio_source.h"
#include "host/common/frame_timing.h"
#include "host/common/gain_mode.h"
#include "module/module_abi.h"

namespace trevo::figures {

// Every record of a track at a rate, as trevo render builds them for a file
// under the gain mode (auto: the track gain, from the track's loudness).
std::vector<AudioFrame> buildRecords(const AudioTrack& track, FrameRate rate, GainMode gain);

// The radius factor (smoothed level x 0.025 + 1) after each record, as the
// module's own render computes it, from a fresh init. Runs the module's code
// in this process: not thread safe.
std::vector<double> radiusFactors(std::span<const AudioFrame> records);

struct Spread {
  double p10 = 0;
  double median = 0;
  double p90 = 0;
  double max = 0;
};
Spread spreadOf(std::vector<double> values);

// Per whole second of the track: the mean of a per-frame figure over the
// frames that start in it, and the loudness (RMS of both channels, dBFS,
// -120 for silence). The last partial second is left out.
std::vector<double> meanPerSecond(std::span<const double> perFrame, FrameRate rate, std::int64_t sampleCount);
std::vector<double> loudnessPerSecond(const AudioTrack& track);

// Pearson's correlation; 0 when either side does not vary.
double correlation(std::span<const double> a, std::span<const double> b);

// The track louder or quieter by db, clipped to [-1, 1] as a master would be.
AudioTrack scaled(const AudioTrack& track, double db);

// Generated signals of very different level, 30 s each:
// beat: 120 BPM kick, bass, hats and a breakdown, peaks near full scale;
// pad: a slowly swelling chord with a soft pulse each second, about -40 dBFS.
AudioTrack generatedBeat();
AudioTrack generatedPad();

// A 32-bit float stereo WAV at the working rate.
void writeWav(const std::filesystem::path& file, const AudioTrack& track);

}  // namespace trevo::figures
