// The kernels' entries that only the table names: the fast paths of each
// kernel, whole (a row's tail included), with the signatures of their
// PixelKernels fields. Which of them a build has is fixed by the macros
// that host/pixels/CMakeLists.txt sets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trevo {

struct Bgr0Image;
struct Bgr0Buffer;
struct Yuv420Planes;

// Plain code, but faster than the plain rule: every level's.
void scaleUpNearestRows(const std::uint32_t* source, int width, int height, int sourcePitch, int factor,
                        std::uint32_t* target, int targetPitch);

#if TREVO_PIXELS_X86
namespace fade {
void sse2(std::uint32_t* words, int count, std::uint32_t factor);
void avx2(std::uint32_t* words, int count, std::uint32_t factor);
void avx512(std::uint32_t* words, int count, std::uint32_t factor);
}  // namespace fade

namespace yuv420 {
void sse2(const Bgr0Image& source, const Yuv420Planes& out);
void sse2AndClear(const Bgr0Buffer& source, const Yuv420Planes& out);
void avx2(const Bgr0Image& source, const Yuv420Planes& out);
void avx2AndClear(const Bgr0Buffer& source, const Yuv420Planes& out);
}  // namespace yuv420

void addLightSse2(const std::uint32_t* picture, const std::uint32_t* light, std::uint32_t* out, std::size_t count);
void lightOverRowsSse2(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to,
                       std::size_t toPitch);
#endif

#if defined(__wasm_simd128__)
void toRgbaWasm128(std::uint32_t* words, std::uint32_t* rgba, std::size_t count, bool clear) noexcept;
#endif

}  // namespace trevo
