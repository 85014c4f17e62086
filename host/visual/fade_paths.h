// The fade's SIMD rows, each in a file of its own compiled for its
// instruction set (background.cpp picks one at run time). Each fades the
// first width words of a row by the rule of fadePixels and returns how many
// it did, a multiple of its lane count; the plain rule does the rest.
#pragma once

#include <cstdint>

namespace trevo::fade {

int rowSse2(std::uint32_t* row, int width, std::uint32_t factor);
int rowAvx2(std::uint32_t* row, int width, std::uint32_t factor);
int rowAvx512(std::uint32_t* row, int width, std::uint32_t factor);

}  // namespace trevo::fade
