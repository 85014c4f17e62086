// The portable 512-point transform (the one the web build uses) against the
// plain DFT and against FFTW, which native builds use: on blocks whose
// spectrum is known exactly, and on random blocks.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>

#include "host/audio/real_fft.h"
#include "host/audio/real_fft_reference.h"

namespace trevo::test {
namespace {

using Block = std::array<float, kFftSize>;

struct Bins {
  std::array<float, kFftBins> re{};
  std::array<float, kFftBins> im{};
};

Bins portable(const Block& block)
{
  RealFft spectrum;
  std::copy(block.begin(), block.end(), spectrum.input());
  Bins bins;
  spectrum.transform(bins.re.data(), bins.im.data());
  return bins;
}

Bins fftw(const Block& block)
{
  Block input = block;
  std::array<fftwf_complex, kFftBins> output{};
  const std::unique_ptr<fftwf_plan_s, decltype(&fftwf_destroy_plan)> plan(
      fftwf_plan_dft_r2c_1d(kFftSize, input.data(), output.data(), FFTW_ESTIMATE), fftwf_destroy_plan);
  fftwf_execute(plan.get());
  Bins bins;
  for (std::size_t k = 0; k < bins.re.size(); ++k) {
    bins.re[k] = output[k][0];
    bins.im[k] = output[k][1];
  }
  return bins;
}

// The largest distance of any bin's real or imaginary part from the DFT's.
template <typename T>
double worstError(const std::array<T, kFftBins>& re, const std::array<T, kFftBins>& im, const ReferenceBins& reference)
{
  double worst = 0.0;
  for (std::size_t k = 0; k < re.size(); ++k) {
    worst = std::max({worst, std::fabs(re[k] - reference.re[k]), std::fabs(im[k] - reference.im[k])});
  }
  return worst;
}

Block blockOf(const std::function<double(int)>& sample)
{
  Block block{};
  for (int n = 0; n < kFftSize; ++n) block[static_cast<std::size_t>(n)] = static_cast<float>(sample(n));
  return block;
}

// Blocks with exact spectra: they pin the bin order and both ends of the
// split, where an off-by-one or a wrong conjugate shows first.
struct KnownCase {
  const char* name;
  std::function<double(int)> sample;
  std::function<double(int)> re;  // expected X[k]
  std::function<double(int)> im;
};

const KnownCase kKnownCases[] = {
    {"impulse at 0", [](int n) { return n == 0 ? 1.0 : 0.0; }, [](int) { return 1.0; }, [](int) { return 0.0; }},
    {"impulse at 1 (odd sample)", [](int n) { return n == 1 ? 1.0 : 0.0; },
     [](int k) { return std::cos(2 * std::numbers::pi * k / 512); },
     [](int k) { return -std::sin(2 * std::numbers::pi * k / 512); }},
    {"DC", [](int) { return 0.5; }, [](int k) { return k == 0 ? 256.0 : 0.0; }, [](int) { return 0.0; }},
    {"Nyquist", [](int n) { return n % 2 == 0 ? 1.0 : -1.0; }, [](int k) { return k == 256 ? 512.0 : 0.0; },
     [](int) { return 0.0; }},
    {"cosine on bin 1", [](int n) { return std::cos(2 * std::numbers::pi * n / 512); },
     [](int k) { return k == 1 ? 256.0 : 0.0; }, [](int) { return 0.0; }},
    {"sine on bin 255", [](int n) { return std::sin(2 * std::numbers::pi * 255 * n / 512); }, [](int) { return 0.0; },
     [](int k) { return k == 255 ? -256.0 : 0.0; }},
    {"sine on bin 128", [](int n) { return std::sin(2 * std::numbers::pi * 128 * n / 512); }, [](int) { return 0.0; },
     [](int k) { return k == 128 ? -256.0 : 0.0; }},
};

TEST(PortableFft, GivesTheExactSpectraOfKnownBlocks)
{
  for (const KnownCase& c : kKnownCases) {
    const Bins bins = portable(blockOf(c.sample));
    for (int k = 0; k < kFftBins; ++k) {
      const auto at = static_cast<std::size_t>(k);
      EXPECT_NEAR(bins.re[at], c.re(k), 1e-4) << c.name << ", bin " << k;
      EXPECT_NEAR(bins.im[at], c.im(k), 1e-4) << c.name << ", bin " << k;
    }
  }
}

// Random blocks of full-scale noise, each also windowed as the record
// builder does. The portable transform works in double and rounds once, so
// it is held to a float rounding of the largest bins (|X| <= 512); FFTW
// computes in float and gets a wider bound.
TEST(PortableFft, MatchesTheDftAndFftwOnRandomBlocks)
{
  std::mt19937 random(20261223);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  for (int trial = 0; trial < 40; ++trial) {
    Block block{};
    for (float& x : block) x = level(random);
    if (trial % 2 == 1) {
      for (std::size_t n = 0; n < block.size(); ++n)
        block[n] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / 512));
    }
    const ReferenceBins reference = referenceFft(std::span<const float, kFftSize>(block));
    const Bins fast = portable(block);
    const Bins library = fftw(block);
    EXPECT_LT(worstError(fast.re, fast.im, reference), 4e-5) << "trial " << trial;
    EXPECT_LT(worstError(library.re, library.im, reference), 5e-4) << "trial " << trial;
    for (std::size_t k = 0; k < fast.re.size(); ++k) {
      ASSERT_NEAR(fast.re[k], library.re[k], 5e-4) << "trial " << trial << ", bin " << k;
      ASSERT_NEAR(fast.im[k], library.im[k], 5e-4) << "trial " << trial << ", bin " << k;
    }
  }
}

// One RealFft transforms block after block: nothing of the last block
// stays behind in its buffers.
TEST(PortableFft, KeepsNothingFromTheBlockBefore)
{
  const Block noisy = blockOf([](int n) { return std::sin(n * 0.37) * std::cos(n * 1.9); });
  const Block quiet = blockOf([](int n) { return n == 3 ? 0.25 : 0.0; });
  RealFft spectrum;
  Bins first, again;
  std::copy(noisy.begin(), noisy.end(), spectrum.input());
  spectrum.transform(first.re.data(), first.im.data());
  std::copy(quiet.begin(), quiet.end(), spectrum.input());
  spectrum.transform(again.re.data(), again.im.data());
  const Bins fresh = portable(quiet);
  EXPECT_EQ(again.re, fresh.re);
  EXPECT_EQ(again.im, fresh.im);
}

}  // namespace
}  // namespace trevo::test
