// The Fourier transform behind the audio record's bands: one 512-point real
// transform of an already windowed block. FFTW does it in native builds
// (real_fft_fftw.cpp); builds without FFTW (WebAssembly) link the portable
// transform in real_fft_portable.cpp instead. Both give the unnormalised DFT
// X[k] = sum x[n] e^(-2 pi i k n / 512) for k = 0..256.
#pragma once

#include <memory>

namespace trevo {

inline constexpr int kFftSize = 512;
inline constexpr int kFftBins = kFftSize / 2 + 1;

class RealFft {
 public:
  RealFft();
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // The block to transform; write kFftSize samples here.
  float* input() noexcept;
  // Transforms input() into real and imaginary parts, kFftBins each.
  void transform(float* re, float* im);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
