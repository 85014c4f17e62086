// The pixel kernels as one table of function pointers, filled once for the
// processor the program runs on. Each kernel has a plain rule beside it
// (its header's ...Reference), and every entry of every table gives that
// rule's bytes exactly; the tables differ only in speed. A kernel with no
// code of its own for a level holds the widest one below it, so any table
// is complete. The WebAssembly build has no run-time choice: its table is
// the wasm SIMD one when the build has wasm SIMD, the plain one otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/common/simd_path.h"

namespace trevo {

struct Bgr0Image;
struct Bgr0Buffer;
struct Yuv420Planes;

struct PixelKernels {
  // The level the table was filled for.
  SimdPath path = SimdPath::Reference;

  // fade.h: count words faded by factor / 65536, as fadeReference.
  void (*fade)(std::uint32_t* words, int count, std::uint32_t factor) = nullptr;
  // yuv420.h: a whole image to 4:2:0, and the same clearing what it reads.
  void (*yuv420)(const Bgr0Image& source, const Yuv420Planes& out) = nullptr;
  void (*yuv420AndClear)(const Bgr0Buffer& source, const Yuv420Planes& out) = nullptr;
  // light_add.h: count words of picture plus light, held at 255.
  void (*addLight)(const std::uint32_t* picture, const std::uint32_t* light, std::uint32_t* out,
                   std::size_t count) = nullptr;
  // light_over.h: rows of 0x00RRGGBB as 0xAARRGGBB with their light's alpha.
  void (*lightOver)(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to,
                    std::size_t toPitch) = nullptr;
  // rgba.h: count words as a canvas's R, G, B, A bytes, cleared or kept.
  void (*toRgba)(std::uint32_t* words, std::uint32_t* rgba, std::size_t count, bool clear) = nullptr;
  // scale_up.h: a frame enlarged by a whole factor, nearest neighbour.
  void (*scaleUp)(const std::uint32_t* source, int width, int height, int sourcePitch, int factor,
                  std::uint32_t* target, int targetPitch) = nullptr;
  // light_tint.h: rows of light in a tint's hue, their brightness kept.
  void (*tintLight)(const std::uint32_t* light, int pitch, int width, int height, std::uint32_t tint,
                    std::uint32_t* out) = nullptr;
  // blend_over.h: count words of premultiplied text over the frame's.
  void (*blendOver)(std::uint32_t* frame, const std::uint32_t* text, std::size_t count) = nullptr;
};

// The table for the fastest level this processor runs, filled at the first
// call; the one every host uses.
const PixelKernels& pixelKernels();

// The table for one level, for tests and benches; path must be one that
// simdPathRuns accepts. Reference gives every kernel's plain rule.
PixelKernels pixelKernelsFor(SimdPath path);

}  // namespace trevo
