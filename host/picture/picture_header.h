// What a picture file says about itself before any of it is decoded: its
// stated size, how it is to be turned (EXIF orientation), and whether it
// ends where its format says it must. Read from the bytes by hand, so that
// a picture that claims to be enormous is refused before a decoder
// allocates for the claim.
#pragma once

#include <cstdint>
#include <span>

namespace trevo {

enum class PictureFormat {
  Other,  // not one of those below: its size is not read beforehand
  Png,
  Jpeg,             // baseline: decoded a block row at a time
  ProgressiveJpeg,  // held whole as coefficients while it decodes
  WebP,
};

struct PictureHeader {
  PictureFormat format = PictureFormat::Other;
  int width = 0;  // as stored, before the orientation; 0: not read
  int height = 0;
  // EXIF orientation, 1 to 8 (1: as stored; 5 to 8 swap width and height).
  int orientation = 1;
  // The file stops before the end its format marks (PNG's IEND, JPEG's EOI).
  bool truncated = false;

  bool operator==(const PictureHeader&) const = default;
};

// Reads what it can from the start (and for the end, the last bytes) of a
// whole picture file or attached picture. Never fails: what it cannot read
// stays at its default.
PictureHeader readPictureHeader(std::span<const std::uint8_t> bytes);

}  // namespace trevo
