// Still pictures for the background: an image file (PNG, JPEG, WebP, or any
// other still FFmpeg decodes) or the picture attached to an audio file (ID3
// APIC in MP3, FLAC and Ogg pictures, MP4 covr), decoded once into the
// module's pixel words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace trevo {

// The word of (x, y) in rows of width words.
inline std::size_t pixelIndex(int x, int y, int width)
{
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// Words 0x00RRGGBB, row after row, width words to a row. A picture with
// transparency is flattened onto black.
struct Still {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const { return pixels[pixelIndex(x, y, width)]; }
};

// Decodes the first picture of an image file. Throws Error naming the file
// for a missing file or one that holds no picture.
Still loadStill(const std::filesystem::path& file);

// The picture an audio file carries (its first attached picture). Throws
// Error naming the file when it has none, or when the file does not open.
Still loadCover(const std::filesystem::path& audioFile);

}  // namespace trevo
