// The plain discrete Fourier transform that the fast transforms behind
// RealFft are checked against: every bin summed term by term, in double.
#pragma once

#include <array>
#include <span>

#include "host/audio/real_fft.h"

namespace trevo {

struct ReferenceBins {
  std::array<double, kFftBins> re{};
  std::array<double, kFftBins> im{};
};

// X[k] = sum x[n] e^(-2 pi i k n / 512), k = 0..256, unnormalised like
// RealFft::transform. O(n^2): for tests only.
ReferenceBins referenceFft(std::span<const float, kFftSize> block);

}  // namespace trevo
