// The built-in demo: ten bars at 125 BPM in A minor (Am F C G), synthesised
// from scratch: a kick, snare and hats, a filtered saw bass, a detuned pad
// and an arpeggio with a ping-pong echo. Everything is computed from fixed
// numbers, so the track is the same on every run.
#include "host/audio/demo_track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace trevo {
namespace {

constexpr double kRate = kWorkingRate;
constexpr double kPi = std::numbers::pi;
constexpr int kBeat = 21168;  // 125 BPM at 44,100 Hz: 60 * 44100 / 125
constexpr int kSixteenth = kBeat / 4;
constexpr int kBar = 4 * kBeat;
constexpr int kBars = 10;
constexpr int kLength = kBars * kBar + kBar / 2;  // room for the last chord to ring out

// Stereo mix buffer in double precision; normalised once at the end.
struct Mix {
  std::vector<double> left = std::vector<double>(kLength, 0.0);
  std::vector<double> right = std::vector<double>(kLength, 0.0);

  void add(std::size_t at, double value, const struct Pan& pan);
};

// A place between left (-1) and right (1), at constant power.
struct Pan {
  double left, right;
  explicit Pan(double position)
      : left(std::cos((position + 1.0) * kPi / 4.0)), right(std::sin((position + 1.0) * kPi / 4.0))
  {}
};

void Mix::add(std::size_t at, double value, const Pan& pan)
{
  if (at >= left.size()) return;
  left[at] += value * pan.left;
  right[at] += value * pan.right;
}

// Deterministic white noise in [-1, 1].
class Noise {
 public:
  double next()
  {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_ = 0x2545F491u;
};

double noteHz(int midi)
{
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Band-limited sawtooth (polyBLEP), so high notes do not alias.
class Saw {
 public:
  explicit Saw(double hz, double phase = 0.0) : step_(hz / kRate), phase_(phase) {}
  double next()
  {
    double t = phase_;
    double v = 2.0 * t - 1.0;
    if (t < step_) {
      t /= step_;
      v -= t + t - t * t - 1.0;
    } else if (t > 1.0 - step_) {
      t = (t - 1.0) / step_;
      v -= t * t + t + t + 1.0;
    }
    phase_ += step_;
    if (phase_ >= 1.0) phase_ -= 1.0;
    return v;
  }

 private:
  double step_;
  double phase_;
};

// State-variable low-pass (trapezoidal form: stable while the cutoff moves).
class LowPass {
 public:
  void tune(double hz, double q)
  {
    const double g = std::tan(kPi * std::min(hz, 0.45 * kRate) / kRate);
    const double k = 1.0 / q;
    a1_ = 1.0 / (1.0 + g * (g + k));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  double next(double x)
  {
    const double v3 = x - s2_;
    const double v1 = a1_ * s1_ + a2_ * v3;
    const double v2 = s2_ + a2_ * s1_ + a3_ * v3;
    s1_ = 2.0 * v1 - s1_;
    s2_ = 2.0 * v2 - s2_;
    return v2;
  }

 private:
  double a1_ = 0, a2_ = 0, a3_ = 0, s1_ = 0, s2_ = 0;
};

void kick(Mix& mix, std::size_t at, Noise& noise)
{
  const Pan centre(0.0);
  double phase = 0.0;
  const int length = static_cast<int>(0.45 * kRate);
  for (int i = 0; i < length; ++i) {
    const double t = i / kRate;
    phase += 2.0 * kPi * (45.0 + 110.0 * std::exp(-t / 0.03)) / kRate;
    double v = std::sin(phase) * std::exp(-t / 0.22);
    if (i < 88) v += 0.3 * noise.next() * (1.0 - i / 88.0);  // the beater's click
    mix.add(at + static_cast<std::size_t>(i), 0.9 * v, centre);
  }
}

void snare(Mix& mix, std::size_t at, Noise& noise)
{
  const Pan place(-0.1);
  double phase = 0.0, previous = 0.0;
  const int length = static_cast<int>(0.3 * kRate);
  for (int i = 0; i < length; ++i) {
    const double t = i / kRate;
    const double n = noise.next();
    const double bright = n - previous;  // first difference: tilts the noise up
    previous = n;
    phase += 2.0 * kPi * 185.0 / kRate;
    const double v = 0.55 * bright * std::exp(-t / 0.09) + 0.5 * std::sin(phase) * std::exp(-t / 0.04);
    mix.add(at + static_cast<std::size_t>(i), 0.45 * v, place);
  }
}

void hat(Mix& mix, std::size_t at, Noise& noise, bool open)
{
  const Pan place(0.35);
  double previous = 0.0;
  const double decay = open ? 0.11 : 0.022;
  const int length = static_cast<int>(decay * 6.0 * kRate);
  for (int i = 0; i < length; ++i) {
    const double n = noise.next();
    const double v = (n - previous) * std::exp(-(i / kRate) / decay);
    previous = n;
    mix.add(at + static_cast<std::size_t>(i), (open ? 0.06 : 0.08) * v, place);
  }
}

// A plucked, filtered saw an octave apart from itself: the bass.
void bass(Mix& mix, std::size_t at, int midi, int length)
{
  const Pan centre(0.0);
  Saw low(noteHz(midi)), high(noteHz(midi + 12), 0.5);
  LowPass filter;
  for (int i = 0; i < length + 400; ++i) {
    const double t = i / kRate;
    if (i % 32 == 0) filter.tune(180.0 + 1400.0 * std::exp(-t / 0.06), 1.4);
    const double gate = i < length ? 1.0 : std::exp(-(i - length) / 80.0);
    const double envelope = std::min(1.0, i / 40.0) * (0.6 + 0.4 * std::exp(-t / 0.15)) * gate;
    mix.add(at + static_cast<std::size_t>(i), 0.32 * envelope * filter.next(low.next() + 0.4 * high.next()), centre);
  }
}

// One chord note of the pad: two saws detuned apart and spread left/right.
void padNote(Mix& mix, std::size_t at, int midi, int length, double pan, double releaseSeconds)
{
  const Pan placeA(pan - 0.5), placeB(pan + 0.5);
  const double hz = noteHz(midi);
  Saw a(hz * 1.004), b(hz / 1.004, 0.37);
  LowPass fa, fb;
  fa.tune(1300.0, 0.7);
  fb.tune(1300.0, 0.7);
  const int release = static_cast<int>(releaseSeconds * kRate);
  const int attack = static_cast<int>(0.25 * kRate);
  for (int i = 0; i < length + release; ++i) {
    double envelope = std::min(1.0, static_cast<double>(i) / attack);
    if (i >= length) envelope *= std::exp(-static_cast<double>(i - length) / (release / 5.0));
    const std::size_t where = at + static_cast<std::size_t>(i);
    mix.add(where, 0.05 * envelope * fa.next(a.next()), placeA);
    mix.add(where, 0.05 * envelope * fb.next(b.next()), placeB);
  }
}

// A soft bell-like pluck for the arpeggio (sine with a little second partial).
void pluck(std::vector<double>& send, std::size_t at, int midi)
{
  const double w = 2.0 * kPi * noteHz(midi) / kRate;
  const int length = static_cast<int>(0.35 * kRate);
  for (int i = 0; i < length && at + static_cast<std::size_t>(i) < send.size(); ++i) {
    const double envelope = std::min(1.0, i / 30.0) * std::exp(-(i / kRate) / 0.09);
    send[at + static_cast<std::size_t>(i)] += envelope * (std::sin(w * i) + 0.25 * std::sin(2.0 * w * i));
  }
}

}  // namespace

AudioTrack makeDemoTrack()
{
  Mix mix;
  Noise noise;

  // Am, F, C, G: bass roots (MIDI) and pad voicings.
  struct Chord {
    int root;
    int notes[4];
  };
  constexpr Chord chords[4] = {
      {33, {57, 60, 64, 69}},  // A minor
      {29, {57, 60, 65, 69}},  // F major
      {36, {55, 60, 64, 67}},  // C major
      {31, {55, 59, 62, 67}},  // G major
  };
  // Bass rhythm in sixteenths: note length, 0 for a rest; +12 plays the octave.
  constexpr int bassSteps[16] = {3, 0, 0, 1, 2, 0, 2, 0, 3, 0, 0, 1, 2, 0, 1, 1};
  constexpr int bassOctave[16] = {0, 0, 0, 12, 0, 0, 12, 0, 0, 0, 0, 0, 12, 0, 0, 7};
  constexpr int arpOrder[8] = {0, 1, 2, 3, 2, 1, 3, 1};

  std::vector<double> arp(kLength, 0.0);
  for (int bar = 0; bar < kBars; ++bar) {
    const Chord& chord = chords[bar % 4];
    const auto barStart = static_cast<std::size_t>(bar * kBar);
    const bool last = bar == kBars - 1;

    for (int n = 0; n < 4; ++n) padNote(mix, barStart, chord.notes[n], kBar, -0.6 + 0.4 * n, last ? 1.5 : 0.5);

    if (bar >= 1 && !last) {
      for (int step = 0; step < 16; ++step)
        if (bassSteps[step] > 0)
          bass(mix, barStart + static_cast<std::size_t>(step * kSixteenth), chord.root + bassOctave[step],
               bassSteps[step] * kSixteenth - 300);
    }
    if (last) bass(mix, barStart, chord.root, kBar / 2);

    for (int step = 0; step < 16; ++step) {
      const std::size_t at = barStart + static_cast<std::size_t>(step * kSixteenth);
      if (last) {
        if (step == 0) kick(mix, at, noise);
        continue;
      }
      if (bar >= 1) {
        // Four on the floor, with a push into the next bar every other bar.
        if (step % 4 == 0 || (bar % 2 == 1 && step == 14)) kick(mix, at, noise);
        if (step == 4 || step == 12) snare(mix, at, noise);
      }
      if (bar >= 1 || step >= 8) hat(mix, at, noise, step % 4 == 2);
      if (bar >= 4 && step % 2 == 0) pluck(arp, at, chord.notes[arpOrder[step / 2]] + 12);
    }
  }

  const Pan centre(0.0);
  // The arpeggio through a dotted-eighth ping-pong echo.
  const auto delay = static_cast<std::size_t>(3 * kSixteenth);
  std::vector<double> echoLeft(kLength, 0.0), echoRight(kLength, 0.0);
  for (std::size_t i = 0; i < arp.size(); ++i) {
    const double fromRight = i >= delay ? echoRight[i - delay] : 0.0;
    const double fromLeft = i >= delay ? echoLeft[i - delay] : 0.0;
    echoLeft[i] = 0.5 * arp[i] + 0.45 * fromRight;
    echoRight[i] = 0.45 * fromLeft;
    mix.add(i, 0.09 * arp[i], centre);
    mix.left[i] += 0.09 * echoLeft[i];
    mix.right[i] += 0.09 * echoRight[i];
  }

  // Fade the tail, then scale the whole mix so its peak sits at -1 dBFS.
  const std::size_t fadeFrom = static_cast<std::size_t>(kBars * kBar - kBar / 4);
  for (std::size_t i = fadeFrom; i < mix.left.size(); ++i) {
    const double k = 1.0 - static_cast<double>(i - fadeFrom) / static_cast<double>(mix.left.size() - fadeFrom);
    mix.left[i] *= k * k;
    mix.right[i] *= k * k;
  }
  double peak = 0.0;
  for (std::size_t i = 0; i < mix.left.size(); ++i)
    peak = std::max({peak, std::abs(mix.left[i]), std::abs(mix.right[i])});
  const double scale = peak > 0.0 ? 0.891 / peak : 1.0;

  AudioTrack track;
  track.left.resize(mix.left.size());
  track.right.resize(mix.right.size());
  for (std::size_t i = 0; i < mix.left.size(); ++i) {
    track.left[i] = static_cast<float>(mix.left[i] * scale);
    track.right[i] = static_cast<float>(mix.right[i] * scale);
  }
  return track;
}

}  // namespace trevo
