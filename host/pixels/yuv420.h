// The module's frames (32-bit words 0x00RRGGBB, full-range RGB) as 4:2:0
// YUV for the encoders: BT.709, limited range (Y 16-235, U and V 16-240),
// each chroma sample from the mean of its 2 x 2 pixels, so it sits at their
// centre. A plain reference and SIMD paths (SSE2, AVX2) that give the same
// bytes; pixel_kernels.h chooses among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// The source: width x height words, pitch words from one row to the next.
// Bits 24-31 of each word are ignored.
struct Bgr0Image {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t pitch = 0;
};

// A source that the conversion may overwrite.
struct Bgr0Buffer {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t pitch = 0;

  operator Bgr0Image() const noexcept { return {pixels, width, height, pitch}; }
};

// The destination planes, strides in bytes: Y width x height, U and V
// width / 2 x height / 2.
struct Yuv420Planes {
  std::uint8_t* y = nullptr;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  std::ptrdiff_t yStride = 0;
  std::ptrdiff_t uStride = 0;
  std::ptrdiff_t vStride = 0;
};

// The fixed-point rule every path computes, Y in 1/16384 steps and U and V
// in 1/32768 (each value lies within 0.52 of the exact BT.709 result before
// rounding):
//   Y = (2991 R + 10064 G + 1016 B + 16.5 * 2^14) >> 14
//   U = (-3298 R - 11094 G + 14392 B + 128.5 * 2^17) >> 17, on the sums of
//   V = (14392 R - 13073 G - 1319 B + 128.5 * 2^17) >> 17   the 2 x 2 pixels
// Grey stays grey: U and V come out exactly 128 for R = G = B.
struct Yuv420Coefficients {
  static constexpr int kYR = 2991, kYG = 10064, kYB = 1016;
  static constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
  static constexpr int kVR = 14392, kVG = -13073, kVB = -1319;
};

// Converts an image of even width and height, by the kernels' yuv420.
void convertToYuv420(const Bgr0Image& source, const Yuv420Planes& out, const PixelKernels& kernels = pixelKernels());

// As convertToYuv420, and sets every pixel of the image to 0 as it is read:
// a host that clears its frame before the next one saves a sweep over it.
// Words beyond width in each row are left alone.
void convertToYuv420AndClear(const Bgr0Buffer& source, const Yuv420Planes& out,
                             const PixelKernels& kernels = pixelKernels());

// The plain rules, pixel by pixel: what every path must equal.
void convertToYuv420Reference(const Bgr0Image& source, const Yuv420Planes& out);
void convertToYuv420AndClearReference(const Bgr0Buffer& source, const Yuv420Planes& out);

}  // namespace trevo
