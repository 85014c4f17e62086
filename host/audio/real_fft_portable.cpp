// The record's transform without FFTW, for builds that have no FFTW
// (WebAssembly): the 512 real samples taken in pairs as 256 complex ones, one
// 256-point radix-2 FFT, then split into the real block's spectrum. It works
// in double and rounds to float once, at the end.
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

#include "host/audio/real_fft.h"

namespace trevo {
namespace {

using Complex = std::complex<double>;
constexpr std::size_t kSize = kFftSize;
constexpr std::size_t kHalf = kSize / 2;  // the complex transform's length
constexpr int kHalfBits = 8;
static_assert(std::size_t{1} << kHalfBits == kHalf);

std::size_t bitReversed(std::size_t i)
{
  std::size_t r = 0;
  for (int b = 0; b < kHalfBits; ++b) r |= ((i >> b) & 1u) << (kHalfBits - 1 - b);
  return r;
}

}  // namespace

struct RealFft::Impl {
  std::array<float, kSize> input{};
  std::array<Complex, kHalf> z{};
  // e^(-2 pi i j / 512) for j = 0..256: the split needs all of them, the
  // half-length transform every second one.
  std::array<Complex, kHalf + 1> twiddle{};
  std::array<std::size_t, kHalf> order{};

  Impl()
  {
    for (std::size_t j = 0; j <= kHalf; ++j) twiddle[j] = std::polar(1.0, -2.0 * std::numbers::pi * double(j) / kSize);
    for (std::size_t i = 0; i < kHalf; ++i) order[i] = bitReversed(i);
  }

  void transformPairs()
  {
    for (std::size_t i = 0; i < kHalf; ++i) z[order[i]] = Complex(input[2 * i], input[2 * i + 1]);
    for (std::size_t length = 2; length <= kHalf; length *= 2) {
      // The length-point transform's root is the 512-point one to this power.
      const std::size_t stride = kSize / length;
      for (std::size_t start = 0; start < kHalf; start += length) {
        for (std::size_t j = 0; j < length / 2; ++j) {
          const Complex a = z[start + j];
          const Complex b = z[start + j + length / 2] * twiddle[j * stride];
          z[start + j] = a + b;
          z[start + j + length / 2] = a - b;
        }
      }
    }
  }

  // Z[k] = E[k] + i O[k], where E and O are the transforms of the even and
  // the odd samples; X[k] = E[k] + w^k O[k].
  void split(float* re, float* im) const
  {
    for (std::size_t k = 0; k <= kHalf; ++k) {
      const Complex zk = z[k % kHalf];
      const Complex zm = std::conj(z[(kHalf - k) % kHalf]);
      const Complex even = 0.5 * (zk + zm);
      const Complex odd = Complex(0.0, -0.5) * (zk - zm);
      const Complex x = even + twiddle[k] * odd;
      re[k] = static_cast<float>(x.real());
      im[k] = static_cast<float>(x.imag());
    }
  }
};

RealFft::RealFft() : impl_(std::make_unique<Impl>()) {}
RealFft::~RealFft() = default;

float* RealFft::input() noexcept
{
  return impl_->input.data();
}

void RealFft::transform(float* re, float* im)
{
  impl_->transformPairs();
  impl_->split(re, im);
}

}  // namespace trevo
