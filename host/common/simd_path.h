// The instruction sets that the hosts' fast paths are written for, and
// which of them this processor runs. A part with such paths keeps its plain
// rule as Reference beside them; each gives the same result, and the
// fastest that runs is the one a host uses. A part asked for a path it has
// no code of its own for runs its widest one below it.
#pragma once

#include <string_view>

namespace trevo {

enum class SimdPath { Reference, Sse2, Avx2, Avx512 };  // Avx512: AVX-512 F and BW

std::string_view simdPathName(SimdPath path);

// Reference always runs; the others on x86 processors that have them.
bool simdPathRuns(SimdPath path);

// Asked of the processor once, at the first call.
SimdPath fastestSimdPath();

}  // namespace trevo
