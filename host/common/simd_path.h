// The instruction sets that the hosts' fast paths are written for, and
// which of them this processor runs. The pixel kernels (host/pixels) keep
// their plain rule as Reference beside them; each path gives the same
// result, and the fastest that runs is the one a host uses. A kernel asked
// for a path it has no code of its own for runs its widest one below it.
#pragma once

#include <string_view>

namespace trevo {

// Avx512: AVX-512 F and BW. Wasm128: WebAssembly's 128-bit SIMD, which a
// build has or has not (a browser without it refuses the whole module).
enum class SimdPath { Reference, Sse2, Avx2, Avx512, Wasm128 };

std::string_view simdPathName(SimdPath path);

// Reference always runs; the x86 ones on x86 processors that have them,
// Wasm128 in a WebAssembly build compiled for it.
bool simdPathRuns(SimdPath path);

// Asked of the processor once, at the first call.
SimdPath fastestSimdPath();

}  // namespace trevo
