// Every kernel of every table this processor runs against the plain rules'
// table, byte for byte: random pixels in shapes that reach each path's
// tails (no pixel, one, a lane's width and one either side of it, for
// lanes of 4, 8 and 16 words), odd pitches, starts off the vectors'
// alignment, and padding that must come through untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "host/pixels/blend_over.h"
#include "host/pixels/fade.h"
#include "host/pixels/light_add.h"
#include "host/pixels/light_over.h"
#include "host/pixels/light_tint.h"
#include "host/pixels/pixel_kernels.h"
#include "host/pixels/rgba.h"
#include "host/pixels/scale_up.h"
#include "host/pixels/yuv420.h"

namespace {

using trevo::PixelKernels;
using trevo::SimdPath;
using Words = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPadding = 0xA5C3E1F0u;

struct Shape {
  int width, height;
  int extra;   // words of padding after each row
  int offset;  // words before the first pixel
  int pitch() const { return width + extra; }
};

std::vector<Shape> shapes()
{
  std::vector<Shape> all;
  int turn = 0;
  for (int width : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 1283}) {
    for (int height : {1, 2, 3}) {
      all.push_back({width, height, 0, 0});
      all.push_back({width, height, 1 + 2 * (turn % 3), 1 + turn % 3});
      ++turn;
    }
  }
  return all;
}

// Random words, a third of them bright enough to saturate what adds.
Words randomWords(std::mt19937& random, std::size_t count)
{
  Words w(count);
  for (auto& word : w) {
    const auto bits = static_cast<std::uint32_t>(random());
    word = random() % 3 == 0 ? 0xFFFFFFFFu - (bits & 0x0F0F0Fu) : bits;
  }
  return w;
}

// A frame of random pixels with padding words after each row.
Words randomFrame(std::mt19937& random, const Shape& s)
{
  Words w = randomWords(random, static_cast<std::size_t>(s.offset + s.pitch() * s.height));
  for (int row = 0; row < s.height; ++row)
    for (int column = s.width; column < s.pitch(); ++column)
      w[static_cast<std::size_t>(s.offset + row * s.pitch() + column)] = kPadding;
  return w;
}

// One kernel: runs it from the same inputs on the table under test and on
// the plain one, and compares every output byte, inputs included.
struct Kernel {
  const char* name;
  void (*check)(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random);
};

void PrintTo(const Kernel& kernel, std::ostream* out)
{
  *out << kernel.name;
}

void checkFade(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random)
{
  Words a = randomFrame(random, s), b = a;
  const std::uint32_t factor = random() % 4 == 0 ? 65535u : static_cast<std::uint32_t>(random() % 65536);
  trevo::fadePixels(a.data() + s.offset, s.width, s.height, s.pitch(), factor, fast);
  trevo::fadePixels(b.data() + s.offset, s.width, s.height, s.pitch(), factor, plain);
  EXPECT_EQ(a, b) << "factor " << factor;
}

// Planes with spare bytes after each row (odd strides), filled with a mark
// that a write past a row's end would change.
struct Planes {
  Bytes y, u, v;
  std::ptrdiff_t yStride, cStride;
  Planes(int width, int height) : yStride(width + 3), cStride(width / 2 + 1)
  {
    y.assign(static_cast<std::size_t>(yStride * height + 1), 0xA5);
    u.assign(static_cast<std::size_t>(cStride * (height / 2) + 1), 0xA5);
    v = u;
  }
  trevo::Yuv420Planes planes() { return {y.data() + 1, u.data() + 1, v.data() + 1, yStride, cStride, cStride}; }
  bool operator==(const Planes&) const = default;
};

// 4:2:0 takes even sizes only: the shape's, rounded down, at least 2 high.
template <bool kClear>
void checkYuv420(const PixelKernels& fast, const PixelKernels& plain, const Shape& shape, std::mt19937& random)
{
  Shape s = shape;
  s.width &= ~1;
  s.height = s.height < 2 ? 2 : s.height & ~1;
  Words a = randomFrame(random, s), b = a;
  Planes pa(s.width, s.height), pb(s.width, s.height);
  if constexpr (kClear) {
    fast.yuv420AndClear({a.data() + s.offset, s.width, s.height, s.pitch()}, pa.planes());
    plain.yuv420AndClear({b.data() + s.offset, s.width, s.height, s.pitch()}, pb.planes());
  } else {
    fast.yuv420({a.data() + s.offset, s.width, s.height, s.pitch()}, pa.planes());
    plain.yuv420({b.data() + s.offset, s.width, s.height, s.pitch()}, pb.planes());
  }
  EXPECT_EQ(pa.y, pb.y);
  EXPECT_EQ(pa.u, pb.u);
  EXPECT_EQ(pa.v, pb.v);
  EXPECT_EQ(a, b);
}

// The frame as one run of words (its pitch times its height), each input at
// its own offset; the sum written over the light, as a host adds in place.
void checkAddLight(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random)
{
  const auto count = static_cast<std::size_t>(s.pitch() * s.height);
  const Words picture = randomWords(random, count + 3);
  Words a = randomWords(random, count + 2), b = a;
  Words outA(count + 1, kPadding), outB = outA;
  fast.addLight(picture.data() + 3, a.data() + 2, outA.data() + 1, count);
  plain.addLight(picture.data() + 3, b.data() + 2, outB.data() + 1, count);
  EXPECT_EQ(outA, outB);
  fast.addLight(picture.data() + 3, a.data() + 2, a.data() + 2, count);
  plain.addLight(picture.data() + 3, b.data() + 2, b.data() + 2, count);
  EXPECT_EQ(a, b);
}

// Bytes out at an odd address and an odd pitch, as a mapped texture may be.
void checkLightOver(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random)
{
  const Words from = randomFrame(random, s);
  const std::size_t toPitch = 4 * static_cast<std::size_t>(s.width) + 3;
  Bytes a(toPitch * static_cast<std::size_t>(s.height) + 1, 0x5A), b = a;
  fast.lightOver(from.data() + s.offset, s.width, s.height, s.pitch(), a.data() + 1, toPitch);
  plain.lightOver(from.data() + s.offset, s.width, s.height, s.pitch(), b.data() + 1, toPitch);
  EXPECT_EQ(a, b);
}

void checkToRgba(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random)
{
  const auto count = static_cast<std::size_t>(s.pitch() * s.height);
  for (const bool clear : {false, true}) {
    Words a = randomWords(random, count + static_cast<std::size_t>(s.offset)), b = a;
    Words rgbaA(count + 1, kPadding), rgbaB = rgbaA;
    fast.toRgba(a.data() + s.offset, rgbaA.data() + 1, count, clear);
    plain.toRgba(b.data() + s.offset, rgbaB.data() + 1, count, clear);
    EXPECT_EQ(rgbaA, rgbaB) << "clear " << clear;
    EXPECT_EQ(a, b) << "clear " << clear;
  }
}

void checkScaleUp(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random)
{
  const Words source = randomFrame(random, s);
  const int factor = 1 + static_cast<int>(random() % 4);
  const int targetPitch = s.width * factor + s.extra;
  Words a(static_cast<std::size_t>(s.offset + targetPitch * s.height * factor), kPadding), b = a;
  fast.scaleUp(source.data() + s.offset, s.width, s.height, s.pitch(), factor, a.data() + s.offset, targetPitch);
  plain.scaleUp(source.data() + s.offset, s.width, s.height, s.pitch(), factor, b.data() + s.offset, targetPitch);
  EXPECT_EQ(a, b) << "factor " << factor;
}

// Light with black, grey and coloured pixels, in a tint of any hue.
void checkTintLight(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random)
{
  Words light = randomFrame(random, s);
  for (auto& w : light) w = random() % 4 == 0 ? 0u : random() % 4 == 0 ? (w & 0xFFu) * 0x010101u : w;
  const std::uint32_t tint = (static_cast<std::uint32_t>(random()) & 0xFFFFFFu) | 0x000100u;
  Words a(static_cast<std::size_t>(s.width * s.height) + 1, kPadding), b = a;
  fast.tintLight(light.data() + s.offset, s.pitch(), s.width, s.height, tint, a.data());
  plain.tintLight(light.data() + s.offset, s.pitch(), s.width, s.height, tint, b.data());
  EXPECT_EQ(a, b) << std::hex << "tint " << tint;
}

// Text as Cairo gives it: premultiplied, often clear, sometimes opaque.
void checkBlendOver(const PixelKernels& fast, const PixelKernels& plain, const Shape& s, std::mt19937& random)
{
  const auto count = static_cast<std::size_t>(s.pitch() * s.height);
  Words text(count + 2);
  for (auto& t : text) {
    const std::uint32_t alpha = random() % 3 == 0 ? 0u : random() % 3 == 0 ? 255u : random() & 0xFFu;
    std::uint32_t word = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
      word |= (alpha == 0 ? 0u : static_cast<std::uint32_t>(random() % (alpha + 1))) << shift;
    t = word;
  }
  Words a = randomWords(random, count + static_cast<std::size_t>(s.offset)), b = a;
  for (auto& w : a) w &= 0xFFFFFFu;
  b = a;
  fast.blendOver(a.data() + s.offset, text.data() + 2, count);
  plain.blendOver(b.data() + s.offset, text.data() + 2, count);
  EXPECT_EQ(a, b);
}

const Kernel kKernels[] = {
    {"fade", checkFade},                    // rows merged when there is no padding
    {"yuv420", checkYuv420<false>},         // 8 and 16 pixels a step
    {"yuv420AndClear", checkYuv420<true>},  // the source cleared, its padding kept
    {"addLight", checkAddLight},            // in place too
    {"lightOver", checkLightOver},          // bytes out at any alignment
    {"tintLight", checkTintLight},          // black, grey and colour
    {"toRgba", checkToRgba},                // cleared and kept
    {"scaleUp", checkScaleUp},              // factors 1 to 4
    {"blendOver", checkBlendOver},          // clear, opaque and between
};

std::vector<SimdPath> pathsThatRun()
{
  std::vector<SimdPath> paths;
  for (SimdPath path : {SimdPath::Reference, SimdPath::Sse2, SimdPath::Avx2, SimdPath::Avx512, SimdPath::Wasm128})
    if (trevo::simdPathRuns(path)) paths.push_back(path);
  return paths;
}

class PixelKernelPaths : public testing::TestWithParam<std::tuple<SimdPath, Kernel>> {};

TEST_P(PixelKernelPaths, GiveThePlainRulesBytes)
{
  const auto& [path, kernel] = GetParam();
  const PixelKernels fast = trevo::pixelKernelsFor(path);
  const PixelKernels plain = trevo::pixelKernelsFor(SimdPath::Reference);
  std::mt19937 random(31);
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pitch " << s.pitch() << " offset " << s.offset);
    kernel.check(fast, plain, s, random);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(ThisProcessor, PixelKernelPaths,
                         testing::Combine(testing::ValuesIn(pathsThatRun()), testing::ValuesIn(kKernels)),
                         [](const auto& p) {
                           std::string name(trevo::simdPathName(std::get<0>(p.param)));
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name + "_" + std::get<1>(p.param).name;
                         });

// A table with a gap would crash the host that reaches it; the one hosts
// use is the fastest level's.
TEST(PixelKernels, EveryTableThatRunsIsCompleteAndHostsGetTheFastest)
{
  for (const SimdPath path : pathsThatRun()) {
    const PixelKernels k = trevo::pixelKernelsFor(path);
    SCOPED_TRACE(std::string(trevo::simdPathName(path)));
    EXPECT_EQ(k.path, path);
    EXPECT_NE(k.fade, nullptr);
    EXPECT_NE(k.yuv420, nullptr);
    EXPECT_NE(k.yuv420AndClear, nullptr);
    EXPECT_NE(k.addLight, nullptr);
    EXPECT_NE(k.lightOver, nullptr);
    EXPECT_NE(k.tintLight, nullptr);
    EXPECT_NE(k.toRgba, nullptr);
    EXPECT_NE(k.scaleUp, nullptr);
    EXPECT_NE(k.blendOver, nullptr);
  }
  EXPECT_EQ(trevo::pixelKernels().path, trevo::fastestSimdPath());
}

}  // namespace
