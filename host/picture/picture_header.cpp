// PNG's IHDR, JPEG's SOF and APP1 EXIF, and WebP's VP8, VP8L and VP8X
// headers, as far as the size and the orientation go.
#include "host/picture/picture_header.h"

#include <algorithm>
#include <cstring>

namespace trevo {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t be16(Bytes b, std::size_t at)
{
  return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t be32(Bytes b, std::size_t at)
{
  return be16(b, at) << 16 | be16(b, at + 2);
}
std::uint32_t le16(Bytes b, std::size_t at)
{
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le24(Bytes b, std::size_t at)
{
  return le16(b, at) | static_cast<std::uint32_t>(b[at + 2]) << 16;
}
std::uint32_t le32(Bytes b, std::size_t at)
{
  return le16(b, at) | le16(b, at + 2) << 16;
}

bool startsWith(Bytes b, std::size_t at, const char* text)
{
  const std::size_t n = std::strlen(text);
  return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

// Sizes beyond int are stated, not real; they are kept as the largest int
// so that the caller refuses them.
int sizeOf(std::uint32_t v)
{
  return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(v);
}

void readPng(Bytes b, PictureHeader& h)
{
  h.format = PictureFormat::Png;
  // The signature, then IHDR's length and type, then its width and height.
  if (b.size() >= 24 && startsWith(b, 12, "IHDR")) {
    h.width = sizeOf(be32(b, 16));
    h.height = sizeOf(be32(b, 20));
  }
  // IEND: length 0, type, CRC, the last twelve bytes.
  h.truncated = !(b.size() >= 12 && startsWith(b, b.size() - 8, "IEND"));
}

// The orientation tag of IFD0 in an APP1 Exif segment's TIFF data.
int exifOrientation(Bytes tiff)
{
  if (tiff.size() < 8) return 1;
  const bool little = startsWith(tiff, 0, "II");
  if (!little && !startsWith(tiff, 0, "MM")) return 1;
  const auto u16 = [&](std::size_t at) { return little ? le16(tiff, at) : be16(tiff, at); };
  const auto u32 = [&](std::size_t at) { return little ? le32(tiff, at) : be32(tiff, at); };
  const std::size_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return 1;
  const std::size_t entries = u16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + 12 * i;
    if (at + 12 > tiff.size()) break;
    if (u16(at) == 0x0112 && u16(at + 2) == 3) {
      const std::uint32_t value = u16(at + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

void readJpeg(Bytes b, PictureHeader& h)
{
  h.format = PictureFormat::Jpeg;
  // Segments up to the first frame header; the entropy-coded data after
  // the scan header is not walked.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) break;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = be16(b, at + 2);
    if (length < 2) break;
    const Bytes segment = b.subspan(at + 4, std::min(length - 2, b.size() - (at + 4)));
    if (marker == 0xE1 && startsWith(segment, 0, "Exif")) {
      if (segment.size() > 6) h.orientation = exifOrientation(segment.subspan(6));
    }
    // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (segment.size() >= 5) {
        h.height = sizeOf(be16(segment, 1));
        h.width = sizeOf(be16(segment, 3));
      }
      if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE)
        h.format = PictureFormat::ProgressiveJpeg;
      break;
    }
    if (marker == 0xDA) break;  // a scan before any frame header
    at += 2 + length;
  }
  // EOI ends the file; a few bytes of padding after it are common.
  const std::size_t tail = std::min<std::size_t>(b.size(), 64);
  h.truncated = true;
  for (std::size_t i = b.size() - tail; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xD9) h.truncated = false;
  }
}

void readWebP(Bytes b, PictureHeader& h)
{
  h.format = PictureFormat::WebP;
  h.truncated = b.size() >= 8 && le32(b, 4) + 8 > b.size();
  if (b.size() < 30) return;
  if (startsWith(b, 12, "VP8X")) {
    h.width = sizeOf(le24(b, 24) + 1);
    h.height = sizeOf(le24(b, 27) + 1);
  } else if (startsWith(b, 12, "VP8L") && b[20] == 0x2F) {
    const std::uint32_t bits = le32(b, 21);
    h.width = sizeOf((bits & 0x3FFFu) + 1);
    h.height = sizeOf(((bits >> 14) & 0x3FFFu) + 1);
  } else if (startsWith(b, 12, "VP8 ") && b[23] == 0x9D && b[24] == 0x01 && b[25] == 0x2A) {
    h.width = sizeOf(le16(b, 26) & 0x3FFFu);
    h.height = sizeOf(le16(b, 28) & 0x3FFFu);
  }
}

}  // namespace

PictureHeader readPictureHeader(Bytes bytes)
{
  PictureHeader h;
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n")) {
    readPng(bytes, h);
  } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    readJpeg(bytes, h);
  } else if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) {
    readWebP(bytes, h);
  }
  return h;
}

}  // namespace trevo
