// The Fourier transform behind the audio record's bands: one 512-point real
// transform of an already windowed block. FFTW does it in native builds
// (spectrum_fftw.cpp); builds without FFTW (WebAssembly) link the portable
// transform in spectrum_portable.cpp instead. Both give the unnormalised DFT
// X[k] = sum x[n] e^(-2 pi i k n / 512) for k = 0..256.
#pragma once

#include <memory>

namespace trevo {

inline constexpr int kSpectrumSize = 512;
inline constexpr int kSpectrumBins = kSpectrumSize / 2 + 1;

class Spectrum {
 public:
  Spectrum();
  ~Spectrum();
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  // The block to transform; write kSpectrumSize samples here.
  float* input() noexcept;
  // Transforms input() into real and imaginary parts, kSpectrumBins each.
  void transform(float* re, float* im);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
