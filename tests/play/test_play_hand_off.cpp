// The frame hand-off on SDL's dummy video driver and software renderer: a
// module of the test's own draws a dot a frame, and the window's picture is
// read back after the draw.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/play/sdl_handles.h"
#include "host/play/window_hand_off.h"
#include "host/visual/visualiser.h"

namespace trevo {
namespace {

constexpr std::uint32_t kBlue = 0x000040;
constexpr std::uint32_t kCorner = 0x008000;

int gCalls = 0;

// Each frame: a blue dot at x = the frame's index on the top row, and the
// bottom-right corner marked, wherever that is.
std::int32_t drawDot(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                     const AudioFrame*)
{
  pixels[gCalls % width] = kBlue;
  pixels[static_cast<std::ptrdiff_t>(height - 1) * pitch + width - 1] = kCorner;
  ++gCalls;
  return 1;
}
void noInit() {}
std::int32_t answerOne(...)
{
  return 1;
}
const ModuleDescriptor kDotModule{0, "dots", 7, noInit, drawDot, answerOne, answerOne};

// A hidden window on the dummy driver, and its software renderer.
struct Screen {
  explicit Screen(int width, int height)
  {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) sdl::fail("video");
    window.reset(SDL_CreateWindow("hand-off", 0, 0, width, height, SDL_WINDOW_HIDDEN));
    if (!window) sdl::fail("window");
    renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) sdl::fail("renderer");
  }
  ~Screen()
  {
    renderer.reset();
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The window's picture as drawn now, 0x00RRGGBB.
  std::vector<std::uint32_t> read(WindowHandOff& handOff, int& width)
  {
    int height = 0;
    SDL_GetRendererOutputSize(renderer.get(), &width, &height);
    SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer.get());
    handOff.draw(renderer.get());
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    if (SDL_RenderReadPixels(renderer.get(), nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) != 0)
      sdl::fail("read back");
    return pixels;
  }

  sdl::Window window;
  sdl::Renderer renderer;
};

std::uint32_t channel(std::uint32_t pixel, int shift)
{
  return (pixel >> shift) & 0xFF;
}

std::uint32_t brightest(std::uint32_t pixel)
{
  return std::max({channel(pixel, 16), channel(pixel, 8), channel(pixel, 0)});
}

// Tinted red, what was blue or green is red now.
bool red(std::uint32_t pixel)
{
  return channel(pixel, 16) > 0 && channel(pixel, 8) == 0 && channel(pixel, 0) == 0;
}

TEST(WindowHandOff, TrailsKeepTheFramesBeforeInTheTextureAndInABufferOfOurs)
{
  struct Case {
    const char* name;
    LayerOptions layers;
  };
  LayerOptions tinted;
  tinted.tint = 0xFF0000;
  const Case cases[] = {{"the light alone, in the texture", {}}, {"tinted, in a buffer of ours", tinted}};
  const std::vector<float> silence(512, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gCalls = 0;
    Screen screen(16, 8);
    VisualiserSettings settings{GainMode::fixed(1), 0.5f};
    settings.initOnFreshThread = false;
    Visualiser visualiser(kDotModule, "dots", settings);
    WindowHandOff handOff(visualiser, c.layers, std::nullopt, {});
    ASSERT_TRUE(handOff.fit(screen.renderer.get(), 1));
    EXPECT_FALSE(handOff.fit(screen.renderer.get(), 1));
    for (int frame = 0; frame < 3; ++frame) {
      handOff.render(silence, silence);
      handOff.upload();
    }
    int width = 0;
    const std::vector<std::uint32_t> shown = screen.read(handOff, width);
    ASSERT_EQ(width, 16);
    // The newest dot as drawn, the ones before faded by half each frame.
    const std::uint32_t newest = shown[2], older = shown[1], oldest = shown[0];
    EXPECT_GT(brightest(newest), brightest(older));
    EXPECT_GT(brightest(older), brightest(oldest));
    EXPECT_GT(brightest(oldest), 0u);
    EXPECT_EQ(shown[3], 0u);
    if (c.layers.any()) {
      // Composed with the layers: the tint's red for the blue.
      EXPECT_EQ(newest, 0x400000u);
      EXPECT_TRUE(red(oldest)) << std::hex << oldest;
    } else {
      EXPECT_EQ(newest, kBlue);
    }
  }
}

TEST(WindowHandOff, ANewWindowSizeStartsBlackAndTheLayersFollowIt)
{
  gCalls = 0;
  Screen screen(16, 8);
  VisualiserSettings settings{GainMode::fixed(1), 0.5f};
  settings.initOnFreshThread = false;
  Visualiser visualiser(kDotModule, "dots", settings);
  LayerOptions tinted;
  tinted.tint = 0xFF0000;
  WindowHandOff handOff(visualiser, tinted, std::nullopt, {});
  const std::vector<float> silence(512, 0.0f);
  handOff.fit(screen.renderer.get(), 1);
  handOff.render(silence, silence);
  handOff.upload();

  SDL_SetWindowSize(screen.window.get(), 24, 12);
  SDL_PumpEvents();
  ASSERT_TRUE(handOff.fit(screen.renderer.get(), 1));
  handOff.render(silence, silence);
  handOff.upload();
  int width = 0;
  const std::vector<std::uint32_t> shown = screen.read(handOff, width);
  ASSERT_EQ(width, 24);
  ASSERT_EQ(shown.size(), 24u * 12u);
  // The first frame's dot is gone with the old canvas; the new corner is
  // tinted where the new size puts it.
  EXPECT_EQ(shown[0], 0u);
  EXPECT_EQ(shown[1], 0x400000u);
  EXPECT_EQ(shown.back(), 0x800000u);
}

}  // namespace
}  // namespace trevo
