// RandomNext: the module's own random sequence. The star field and the
// camera's periods depend on its exact values.
#pragma once

#include <cstdint>

// state <- state * 214013 + 2531011 (mod 2^32); returns bits 16 to 30 of the
// new state, 0 to 32,767. The state belongs to the calling thread, starts at 1
// and is never seeded: the first results on a fresh thread are 41, 18467,
// 6334, 26500, 19169.
std::int32_t RandomNext();
