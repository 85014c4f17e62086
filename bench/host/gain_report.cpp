// gain_report: how much of the ribbon's range a track uses, under the fixed
// gain 1, the track gain and the follower, from the records trevo render
// would build: the module's radius factor (p10, median, p90, max) and the
// per-second correlation of the factor with the track's loudness. Each input
// is also measured 20 dB quieter and 6 dB louder (clipped).
//
//   gain_report [INPUT...]           files, or demo, beat, pad (generated)
//   gain_report --wav NAME FILE      writes a generated signal (beat, pad)
//   gain_report --records FILE       the factor's spread in a --records file
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/host/gain_figures.h"
#include "host/audio/audio_decoder.h"
#include "host/audio/demo_track.h"
#include "host/audio/loudness.h"
#include "host/common/option_values.h"

namespace {

namespace figures = trevo::figures;
constexpr trevo::FrameRate kRate{30, 1};

trevo::AudioTrack load(const std::string& name)
{
  if (name == "demo") return trevo::makeDemoTrack();
  if (name == "beat") return figures::generatedBeat();
  if (name == "pad") return figures::generatedPad();
  trevo::AudioDecoder decoder(name, trevo::DecoderOptions{0, [](const std::string& line) {
                                                            std::fprintf(stderr, "gain_report: %s\n", line.c_str());
                                                          }});
  return trevo::readAll(decoder);
}

void printRow(const std::string& input, const std::string& gain, const std::vector<double>& factors,
              const std::vector<double>* loudness, std::int64_t samples)
{
  const figures::Spread s = figures::spreadOf(factors);
  std::printf("%-30s %-6s %6.2f %6.2f %6.2f %6.2f", input.c_str(), gain.c_str(), s.p10, s.median, s.p90, s.max);
  if (loudness) {
    const auto perSecond = figures::meanPerSecond(factors, kRate, samples);
    std::printf(" %6.2f", figures::correlation(perSecond, *loudness));
  }
  std::printf("\n");
}

// Each input as given, 20 dB down and 6 dB up (clipped), under gain 1, the
// track gain (what auto is for a file) and the follower (what auto is for
// live input).
void report(const std::string& name)
{
  const trevo::AudioTrack original = load(name);
  const auto lufs = trevo::integratedLoudness(original.left, original.right);
  std::fprintf(stderr, "gain_report: %s, %.1f s, %.1f LUFS\n", name.c_str(), original.seconds(), lufs.value_or(-1e3));
  struct Variant {
    std::string label;
    double db;
  };
  const std::string shortName = std::filesystem::path(name).stem().string();
  for (const Variant& v :
       {Variant{shortName, 0}, Variant{shortName + " -20 dB", -20}, Variant{shortName + " +6 dB clip", 6}}) {
    const trevo::AudioTrack track = v.db == 0 ? original : figures::scaled(original, v.db);
    const auto loudness = figures::loudnessPerSecond(track);
    for (const trevo::GainMode gain : {trevo::GainMode::fixed(1), trevo::GainMode(trevo::GainMode::Kind::Track),
                                       trevo::GainMode(trevo::GainMode::Kind::Follow)}) {
      const auto records = figures::buildRecords(track, kRate, gain);
      printRow(v.label, trevo::gainModeText(gain), figures::radiusFactors(records), &loudness, track.sampleCount());
    }
  }
}

void reportRecords(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + ": cannot open");
  std::vector<AudioFrame> records;
  for (AudioFrame r{}; in.read(reinterpret_cast<char*>(&r), sizeof r);) records.push_back(r);
  std::printf("%s: %zu records\n", file.c_str(), records.size());
  printRow(file, "-", figures::radiusFactors(records), nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "--wav") {
      figures::writeWav(args[2], args[1] == "pad" ? figures::generatedPad() : figures::generatedBeat());
      return 0;
    }
    if (args.size() == 2 && args[0] == "--records") {
      reportRecords(args[1]);
      return 0;
    }
    std::printf("radius factor (level x 0.025 + 1) per frame at 30 fps; corr: per second, with RMS loudness\n");
    std::printf("%-30s %-6s %6s %6s %6s %6s %6s\n", "input", "gain", "p10", "median", "p90", "max", "corr");
    for (const std::string& name : args.empty() ? std::vector<std::string>{"demo", "beat", "pad"} : args) report(name);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gain_report: %s\n", e.what());
    return 1;
  }
}
