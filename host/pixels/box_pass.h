// One pass of a box blur along lines of values: each value becomes the
// mean of the 2 r + 1 values around it, rounded to nearest (halves up). A
// pass along the rows and one along the columns blur both ways; two or
// three such rounds come close to a Gaussian. The picture's backdrop, the
// text's shadow and the halo of the light's shade are blurred by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trevo {

// What lies beyond a line's ends.
enum class BoxEdge {
  Clamp,  // the end values, repeated: an edge keeps its own brightness
  Zero,   // nothing: an edge fades as it would into black
};

// Where the values lie: count lines of length values, step values apart
// within a line and lineStep values from one line's first to the next's.
// Rows of a width x height image are {height, width, 1, width}; its
// columns {width, height, width, 1}.
struct BoxLines {
  int count = 0;
  int length = 0;
  std::ptrdiff_t step = 1;
  std::ptrdiff_t lineStep = 0;
};

// Blurs every line in place by radius (0 or more). line is the pass's
// scratch, kept by the caller so that a blur of many passes allocates once.
void boxPass(std::uint8_t* values, const BoxLines& lines, int radius, BoxEdge edge, std::vector<std::uint8_t>& line);
void boxPass(std::uint16_t* values, const BoxLines& lines, int radius, BoxEdge edge, std::vector<std::uint16_t>& line);

// The same on words 0x00RRGGBB, each channel on its own; bits 24-31 are
// read as 0 and become 0.
void boxPassRgb(std::uint32_t* words, const BoxLines& lines, int radius, BoxEdge edge,
                std::vector<std::uint32_t>& line);

}  // namespace trevo
