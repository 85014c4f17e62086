// The plain discrete Fourier transform that the fast transforms behind
// Spectrum are checked against: every bin summed term by term, in double.
#pragma once

#include <array>
#include <span>

#include "host/audio/spectrum.h"

namespace trevo {

struct ReferenceBins {
  std::array<double, kSpectrumBins> re{};
  std::array<double, kSpectrumBins> im{};
};

// X[k] = sum x[n] e^(-2 pi i k n / 512), k = 0..256, unnormalised like
// Spectrum::transform. O(n^2): for tests only.
ReferenceBins referenceSpectrum(std::span<const float, kSpectrumSize> block);

}  // namespace trevo
