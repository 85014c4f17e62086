// Where a pixel lies in a frame of 0x00RRGGBB words, row after row.
#pragma once

#include <cstddef>

namespace trevo {

// The word of (x, y) in rows of width words.
inline std::size_t pixelIndex(int x, int y, int width)
{
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

}  // namespace trevo
