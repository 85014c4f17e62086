// Filling the kernels' table: the plain rules first, then, level by level
// up to the one asked for, each kernel that has code for that level.
#include "host/pixels/pixel_kernels.h"

#include "host/pixels/blend_over.h"
#include "host/pixels/fade.h"
#include "host/pixels/light_add.h"
#include "host/pixels/light_over.h"
#include "host/pixels/light_tint.h"
#include "host/pixels/rgba.h"
#include "host/pixels/scale_up.h"
#include "host/pixels/simd_kernels.h"
#include "host/pixels/yuv420.h"

namespace trevo {

// Later assignments overwrite earlier ones, so the blocks must run from the narrowest level to the
// widest.
PixelKernels pixelKernelsFor(SimdPath path)
{
  PixelKernels k;
  k.path = path;
  k.fade = fadeReference;
  k.yuv420 = convertToYuv420Reference;
  k.yuv420AndClear = convertToYuv420AndClearReference;
  k.addLight = addLightReference;
  k.lightOver = lightOverRowsReference;
  k.tintLight = tintLightReference;
  k.toRgba = toRgbaReference;
  k.scaleUp = scaleUpNearestReference;
  k.blendOver = blendOverRowReference;
  // This returns before scaleUp is replaced below, so the Reference table holds plain rules
  // throughout.
  if (path == SimdPath::Reference) return k;

  k.scaleUp = scaleUpNearestRows;
#if TREVO_PIXELS_X86
  // The upper bound matters as much as the lower: a level ordered after Avx512 must not pick up
  // x86 code.
  if (path >= SimdPath::Sse2 && path <= SimdPath::Avx512) {
    k.fade = fade::sse2;
    k.yuv420 = yuv420::sse2;
    k.yuv420AndClear = yuv420::sse2AndClear;
    k.addLight = addLightSse2;
    k.lightOver = lightOverRowsSse2;
  }
  // addLight and lightOver are not set here, so they stay on SSE2 at this level and above.
  if (path >= SimdPath::Avx2 && path <= SimdPath::Avx512) {
    k.fade = fade::avx2;
    k.yuv420 = yuv420::avx2;
    k.yuv420AndClear = yuv420::avx2AndClear;
  }
  // Only the fade changes at this level; both yuv420 entries stay on AVX2.
  if (path == SimdPath::Avx512) k.fade = fade::avx512;
#endif
#if defined(__wasm_simd128__)
  if (path == SimdPath::Wasm128) k.toRgba = toRgbaWasm128;
#endif
  return k;
}

const PixelKernels& pixelKernels()
{
  // The static is initialised once, even if several threads make the first call together, and the
  // returned reference stays valid for later callers.
  static const PixelKernels fastest = pixelKernelsFor(fastestSimdPath());
  return fastest;
}

}  // namespace trevo
