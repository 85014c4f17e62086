// The discrete Fourier transform by its definition. k n is reduced modulo
// 512 in integers, so every term's angle is exact before cos and sin.
#include "host/audio/real_fft_reference.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace trevo {

ReferenceBins referenceFft(std::span<const float, kFftSize> block)
{
  constexpr std::size_t n = kFftSize;
  std::array<double, n> cosine{};
  std::array<double, n> sine{};
  for (std::size_t j = 0; j < n; ++j) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) / n;
    cosine[j] = std::cos(angle);
    sine[j] = std::sin(angle);
  }
  ReferenceBins bins;
  for (std::size_t k = 0; k < static_cast<std::size_t>(kFftBins); ++k) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const std::size_t j = (k * t) % n;
      re += block[t] * cosine[j];
      im -= block[t] * sine[j];
    }
    bins.re[k] = re;
    bins.im[k] = im;
  }
  return bins;
}

}  // namespace trevo
