// Still pictures for the background: an image file (PNG, JPEG, WebP, or any
// other still FFmpeg decodes) or the picture attached to an audio file (ID3
// APIC in MP3, FLAC and Ogg pictures, MP4 covr), decoded once into the
// module's pixel words, turned as its EXIF orientation says, and never
// larger than the frame it fills needs: a picture whose stated size is
// beyond that is refused before it is decoded, and a JPEG is decoded at a
// half, a quarter or an eighth of its size when that is still enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/common/messages.h"
#include "host/media/pixel_index.h"

namespace trevo {

// Words 0x00RRGGBB, row after row, width words to a row. A picture with
// transparency is flattened onto black.
struct Still {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const { return pixels[pixelIndex(x, y, width)]; }
};

// The frame a picture is decoded for.
struct FrameSize {
  int width = 0;
  int height = 0;
};

// The most pixels a picture is decoded at for this frame: twice the frame,
// and never less than 4096 x 4096, so that any ordinary cover passes.
std::int64_t pictureLimit(FrameSize frame);

// Decodes the first picture of an image file. Throws Error naming the file
// for a missing file, one that holds no picture, or one too large for the
// frame; warn hears of a picture that is cut short.
Still loadStill(const std::filesystem::path& file, FrameSize frame, const MessageSink& warn = {});

// The picture an audio file carries (its first attached picture). Throws
// Error naming the file when it has none, or when the file does not open.
Still loadCover(const std::filesystem::path& audioFile, FrameSize frame, const MessageSink& warn = {});

// The picture turned as an EXIF orientation (1 to 8) says; 1: as it is.
Still oriented(const Still& picture, int orientation);

}  // namespace trevo
