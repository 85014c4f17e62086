// Which SIMD paths this processor runs.
#include "host/common/simd_path.h"

namespace trevo {

std::string_view simdPathName(SimdPath path)
{
  switch (path) {
    case SimdPath::Reference:
      return "reference";
    case SimdPath::Sse2:
      return "SSE2";
    case SimdPath::Avx2:
      return "AVX2";
    case SimdPath::Avx512:
      return "AVX512";
    case SimdPath::Wasm128:
      return "wasm SIMD";
  }
  return "?";
}

bool simdPathRuns(SimdPath path)
{
#if defined(__x86_64__) || defined(__i386__)
  // A static initializer (a bench's registration) may ask before libgcc's
  // own constructor has looked at the processor.
  __builtin_cpu_init();
#endif
  switch (path) {
    case SimdPath::Reference:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case SimdPath::Sse2:
      return __builtin_cpu_supports("sse2");
    case SimdPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case SimdPath::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case SimdPath::Wasm128:
      return false;
#elif defined(__wasm_simd128__)
    case SimdPath::Wasm128:
      return true;
    default:
      return false;
#else
    default:
      return false;
#endif
  }
  return false;
}

SimdPath fastestSimdPath()
{
  static const SimdPath fastest = simdPathRuns(SimdPath::Wasm128)  ? SimdPath::Wasm128
                                  : simdPathRuns(SimdPath::Avx512) ? SimdPath::Avx512
                                  : simdPathRuns(SimdPath::Avx2)   ? SimdPath::Avx2
                                  : simdPathRuns(SimdPath::Sse2)   ? SimdPath::Sse2
                                                                   : SimdPath::Reference;
  return fastest;
}

}  // namespace trevo
