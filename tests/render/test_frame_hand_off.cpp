// The frame hand-off: the frame the writer gets is the module's canvas
// enlarged by the pixel size and composed with the layers; the canvas is
// cleared in the conversion's pass only where the next frame starts from
// black anyway, and kept as drawn under trails, enlargement and layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "host/encode/video_writer.h"
#include "host/layers/frame_layers.h"
#include "host/render/frame_hand_off.h"
#include "tests/host/trevo_harness.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 12;

trevo::VideoSettings settings()
{
  trevo::VideoSettings s;
  s.width = kWidth;
  s.height = kHeight;
  return s;
}

trevo::LayerOptions tinted()
{
  trevo::LayerOptions options;
  options.tint = 0x3060C0;
  return options;
}

void fillRandom(std::vector<std::uint32_t>& words, unsigned seed)
{
  std::mt19937 random(seed);
  for (auto& w : words) w = static_cast<std::uint32_t>(random()) & 0x00FFFFFF;
}

std::vector<std::uint32_t> canvasOf(trevo::FrameHandOff& handOff)
{
  return {handOff.canvas(), handOff.canvas() + handOff.canvasWidth() * handOff.canvasHeight()};
}

struct PictureCase {
  const char* name;
  int pixelSize;
  bool layers;
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
  *os << c.name;
}

class HandedOffPictures : public ::testing::TestWithParam<PictureCase> {};

// Through a PNG, which keeps every colour as it was given.
TEST_P(HandedOffPictures, AreTheCanvasEnlargedAndComposed)
{
  const PictureCase& c = GetParam();
  trevo::test::ScratchFolder folder;
  std::optional<trevo::FrameLayers> layers, reference;
  if (c.layers) {
    layers.emplace(tinted(), kWidth, kHeight, std::nullopt);
    reference.emplace(tinted(), kWidth, kHeight, std::nullopt);
  }
  trevo::FrameHandOff handOff(kWidth, kHeight, c.pixelSize, layers ? &*layers : nullptr, false);
  ASSERT_EQ(handOff.canvasWidth(), kWidth / c.pixelSize);
  ASSERT_EQ(handOff.canvasHeight(), kHeight / c.pixelSize);
  std::vector<std::uint32_t> drawn(static_cast<std::size_t>(handOff.canvasWidth() * handOff.canvasHeight()));
  fillRandom(drawn, 11);
  std::copy(drawn.begin(), drawn.end(), handOff.canvas());
  {
    trevo::VideoWriter writer(folder / "frame.png", trevo::OutputKind::Png, settings());
    handOff.handOff(writer, true);
    writer.finish();
  }
  std::vector<std::uint32_t> want(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      want[static_cast<std::size_t>(y * kWidth + x)] =
          drawn[static_cast<std::size_t>(y / c.pixelSize * handOff.canvasWidth() + x / c.pixelSize)];
  }
  if (reference) {
    const std::uint32_t* composed = reference->compose(want.data(), kWidth);
    want.assign(composed, composed + kWidth * kHeight);
  }
  const auto pictures = trevo::test::decodePictures(folder / "frame.png");
  ASSERT_EQ(pictures.size(), 1u);
  ASSERT_EQ(pictures[0].width, kWidth);
  const auto& rgb = pictures[0].rgb;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::uint32_t got =
        static_cast<std::uint32_t>(rgb[3 * i]) << 16 | static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    ASSERT_EQ(got, want[i]) << "pixel " << i % kWidth << ", " << i / kWidth;
  }
  // The canvas stays the module's: the enlargement and layers work on
  // copies, and a PNG's conversion does not clear it.
  EXPECT_EQ(canvasOf(handOff), drawn);
  EXPECT_FALSE(handOff.canvasBlack());
}

INSTANTIATE_TEST_SUITE_P(FrameHandOff, HandedOffPictures,
                         ::testing::Values(PictureCase{"AsDrawn", 1, false}, PictureCase{"PixelSize2", 2, false},
                                           PictureCase{"PixelSize4", 4, false}, PictureCase{"Layers", 1, true},
                                           PictureCase{"LayersOverPixelSize2", 2, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Through YUV4MPEG2's yuv420p, whose conversion can clear the canvas in its
// own pass: it may only where the next frame starts from black and the
// canvas itself is what was converted.
struct ClearCase {
  const char* name;
  int pixelSize;
  bool trails;
  bool layers;
  bool cleared;
};

void PrintTo(const ClearCase& c, std::ostream* os)
{
  *os << c.name;
}

class CanvasClears : public ::testing::TestWithParam<ClearCase> {};

TEST_P(CanvasClears, OnlyWhereTheNextFrameStartsFromBlack)
{
  const ClearCase& c = GetParam();
  trevo::test::ScratchFolder folder;
  std::optional<trevo::FrameLayers> layers;
  if (c.layers) layers.emplace(tinted(), kWidth, kHeight, std::nullopt);
  trevo::FrameHandOff handOff(kWidth, kHeight, c.pixelSize, layers ? &*layers : nullptr, false);
  const auto size = static_cast<std::size_t>(handOff.canvasWidth() * handOff.canvasHeight());
  const std::vector<std::uint32_t> white(size, 0x00FFFFFF);
  std::copy(white.begin(), white.end(), handOff.canvas());
  {
    trevo::VideoWriter writer(folder / "frames.y4m", trevo::OutputKind::Y4m, settings());
    handOff.handOff(writer, !c.trails);
    writer.finish();
  }
  EXPECT_EQ(handOff.canvasBlack(), c.cleared);
  EXPECT_EQ(canvasOf(handOff), c.cleared ? std::vector<std::uint32_t>(size, 0) : white);
  // The frame written is the one drawn, cleared only after its conversion.
  std::ifstream in(folder / "frames.y4m", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t picture = bytes.find("FRAME\n");
  ASSERT_NE(picture, std::string::npos);
  EXPECT_GT(static_cast<unsigned char>(bytes[picture + 6]), 200) << "the first pixel's luma";
}

INSTANTIATE_TEST_SUITE_P(FrameHandOff, CanvasClears,
                         ::testing::Values(ClearCase{"WithoutTrails", 1, false, false, true},
                                           ClearCase{"UnderTrails", 1, true, false, false},
                                           ClearCase{"EnlargedTheVisualiserClears", 2, false, false, false},
                                           ClearCase{"UnderLayers", 1, false, true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
