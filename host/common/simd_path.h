// The instruction sets that the hosts' fast paths are written for, and
// which of them this processor runs. A part with such paths keeps its plain
// rule as Reference beside them; each gives the same result, and the
// fastest that runs is the one a host uses.
#pragma once

#include <string_view>

namespace trevo {

enum class SimdPath { Reference, Sse2, Avx2 };

std::string_view simdPathName(SimdPath path);

// Reference always runs; Sse2 and Avx2 on x86 processors that have them.
bool simdPathRuns(SimdPath path);

// Asked of the processor once, at the first call.
SimdPath fastestSimdPath();

}  // namespace trevo
