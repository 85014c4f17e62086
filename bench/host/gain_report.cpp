// gain_report: how much of the ribbon's range a track uses, under the fixed
// gain 1, the track gain and the follower, from the records trevo render
// would build: the module's radius factor (p10, median, p90, max) and the
// per-second correlation of the factor with the track's loudness. Each input
// is also measured 20 dB quieter and 6 dB louder (clipped).
//
//   gain_report [INPUT...]           files, or demo, beat, pad (generated)
//   gain_report --wav NAME FILE      writes a generated signal (beat, pad)
//   gain_report --records FILE       the factor's spread in a --records file
//   gain_report --passages FILE FROM TO [FROM TO...]
//                                    its median and p90 over passages (seconds)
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

// The factor's median over passages of one input (seconds from, to), under
// each gain: how a quiet passage and a loud one compare.
void reportPassages(const std::string& name, const std::vector<double>& bounds)
{
  const trevo::AudioTrack track = load(name);
  std::printf("%-8s", "gain");
  for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) std::printf("  %5.0f-%-5.0f s", bounds[i], bounds[i + 1]);
  std::printf("\n");
  for (const trevo::GainMode gain : {trevo::GainMode::fixed(1), trevo::GainMode(trevo::GainMode::Kind::Track),
                                     trevo::GainMode(trevo::GainMode::Kind::Follow)}) {
    const auto factors = figures::radiusFactors(figures::buildRecords(track, kRate, gain));
    std::printf("%-8s", trevo::gainModeText(gain).c_str());
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
      const auto from = static_cast<std::size_t>(bounds[i] * kRate.num / kRate.den);
      const auto to = std::min(factors.size(), static_cast<std::size_t>(bounds[i + 1] * kRate.num / kRate.den));
      const figures::Spread s =
          figures::spreadOf(std::vector<double>(factors.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                                                factors.begin() + static_cast<std::ptrdiff_t>(to)));
      std::printf("  %5.2f (%4.2f)", s.median, s.p90);
    }
    std::printf("\n");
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
    if (args.size() >= 4 && args.size() % 2 == 0 && args[0] == "--passages") {
      std::vector<double> bounds;
      for (std::size_t i = 2; i < args.size(); ++i) bounds.push_back(std::stod(args[i]));
      std::printf("radius factor median (p90) over each passage of %s at 30 fps\n", args[1].c_str());
      reportPassages(args[1], bounds);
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
