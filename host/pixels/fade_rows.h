// The fade's SIMD rows on x86-64, each in a file of its own compiled for
// its instruction set: each fades the first width words of a row by
// fadeReference's rule and returns how many it did, a multiple of its lane
// count; fade.cpp finishes the row by the plain rule.
#pragma once

#include <cstdint>

namespace trevo::fade {

int rowSse2(std::uint32_t* row, int width, std::uint32_t factor);
int rowAvx2(std::uint32_t* row, int width, std::uint32_t factor);
int rowAvx512(std::uint32_t* row, int width, std::uint32_t factor);

}  // namespace trevo::fade
