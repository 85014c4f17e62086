// What the nearest-neighbour enlargement is for: a coloured dot one module
// pixel wide keeps its colour through yuv420p once it covers a whole 2 x 2
// chroma block, as yuv444p keeps it at any size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/encode/video_writer.h"
#include "host/pixels/scale_up.h"
#include "tests/host/trevo_harness.h"

namespace {

struct Rgb {
  int r, g, b;
};

// Writes a black frame with one dot of colour, a pixelSize block at (x, y),
// to a lossless H.264 file and reads the dot's centre back.
Rgb throughTheEncoder(const trevo::test::ScratchFolder& dir, int pixelSize, trevo::PixelFormat format)
{
  constexpr int kSize = 32;
  const int small = kSize / pixelSize;
  std::vector<std::uint32_t> drawn(static_cast<std::size_t>(small * small), 0);
  // A red dot as the module draws its arm: 0x00RRGGBB.
  const int dotX = 9 / pixelSize, dotY = 9 / pixelSize;
  drawn[static_cast<std::size_t>(dotY * small + dotX)] = 0x00DF2814;
  std::vector<std::uint32_t> frame(kSize * kSize, 0);
  trevo::scaleUpNearest(drawn.data(), small, small, small, pixelSize, frame.data(), kSize);

  const auto file = dir / ("dot" + std::to_string(pixelSize) + ".mkv");
  trevo::VideoSettings settings;
  settings.width = kSize;
  settings.height = kSize;
  settings.crf = 0;  // lossless: only the chroma subsampling changes colours
  settings.pixelFormat = format;
  trevo::VideoWriter writer(file, trevo::OutputKind::Matroska, settings);
  writer.writeVideoFrame(frame.data(), kSize);
  writer.finish();

  const auto pictures = trevo::test::decodePictures(file);
  EXPECT_EQ(pictures.size(), 1u);
  if (pictures.empty()) return {};
  const auto& p = pictures.front();
  const auto at = static_cast<std::size_t>(((dotY * pixelSize) * p.width + dotX * pixelSize) * 3);
  return {p.rgb[at], p.rgb[at + 1], p.rgb[at + 2]};
}

TEST(CrispPicture, AColouredDotKeepsItsColourFromPixelSize2OrInYuv444p)
{
  trevo::test::ScratchFolder dir;
  struct Case {
    int pixelSize;
    trevo::PixelFormat format;
    bool keepsColour;
  };
  const Case cases[] = {
      {1, trevo::PixelFormat::Yuv420p, false},  // shares its chroma with three black pixels
      {2, trevo::PixelFormat::Yuv420p, true},
      {4, trevo::PixelFormat::Yuv420p, true},
  };
  // Full chroma is the reference: the harness decodes every case through
  // the same matrix, so only the chroma subsampling tells them apart.
  const Rgb full = throughTheEncoder(dir, 1, trevo::PixelFormat::Yuv444p);
  EXPECT_GT(full.r, 190);
  EXPECT_LT(full.g, 60);
  EXPECT_LT(full.b, 60);
  for (const Case& c : cases) {
    const Rgb got = throughTheEncoder(dir, c.pixelSize, c.format);
    const std::string label = "pixel size " + std::to_string(c.pixelSize) + ": " + std::to_string(got.r) + "," +
                              std::to_string(got.g) + "," + std::to_string(got.b) + " against " +
                              std::to_string(full.r) + "," + std::to_string(full.g) + "," + std::to_string(full.b);
    const bool kept = std::abs(got.r - full.r) <= 3 && std::abs(got.g - full.g) <= 3 && std::abs(got.b - full.b) <= 3;
    EXPECT_EQ(kept, c.keepsColour) << label;
    if (!c.keepsColour) {
      EXPECT_LT(got.r, full.r - 40) << label;
    }
  }
}

}  // namespace
