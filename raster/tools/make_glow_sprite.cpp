// make_glow_sprite: builds the 64 x 64 glow image and writes it as the C++
// source of the GlowSprite table (raster/glow_sprite_table.cpp).
//
//   make_glow_sprite [output-file]     (standard output without an argument)
//   make_glow_sprite --ppm image.ppm   (the image itself, for viewing)
//
// The image is made in three passes, all deterministic:
//  1. a radial profile per channel, interpolated between the target mean of
//     each whole distance, bridging the ring's distance, with the sharp edge
//     at 21.5 and a fringe of even grey values;
//  2. fifteen thin rays added on top, each with its own strength along its
//     length;
//  3. the fixed texels set (the 3 x 3 core and the centre row to the left of
//     the centre), then each distance ring, channel by channel, nudged by whole
//     units (two in the fringe) spread evenly round the circle until its mean
//     is the target mean; at distance 11 only the texels from 10.75 to 11.5
//     take part, and that is what raises the one-texel pale ring.
// Integer geometry and the correctly rounded sqrt decide the regions and the
// order in which texels are nudged; sin and cos only weigh the rays, whose
// lifts are rounded to whole units. The test that compares the committed
// table with this program's output guards against any drift.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSide = 64;
constexpr int kCentre = 32;
constexpr int kTexels = kSide * kSide;
constexpr double kPi = std::numbers::pi;

enum Channel { kRed, kGreen, kBlue };

// Target mean of each channel over the texels whose distance rounds to d.
constexpr std::array<std::array<int, 3>, 29> kMean = {{
    {255, 255, 255}, {255, 255, 255}, {254, 239, 235}, {242, 205, 194}, {235, 177, 152}, {196, 134, 118},
    {165, 109, 105}, {144, 97, 94},   {126, 88, 84},   {104, 76, 73},   {91, 70, 68},    {118, 94, 93},
    {77, 61, 58},    {66, 52, 47},    {61, 47, 42},    {57, 43, 37},    {52, 39, 33},    {47, 35, 29},
    {43, 31, 25},    {40, 28, 21},    {37, 25, 18},    {33, 21, 15},    {16, 12, 12},    {10, 9, 9},
    {8, 6, 7},       {6, 5, 5},       {4, 3, 4},       {2, 2, 2},       {1, 0, 1},
}};

// The exact texel d places left of the centre on the centre row.
constexpr std::array<std::uint32_t, 30> kCentreRow = {
    0x00FFFFFF, 0x00FFFFFF, 0x00FFF5F1, 0x00F4D6CE, 0x00EFBBA5, 0x00C98D7E, 0x00A36A67, 0x008E5C5A,
    0x0078514C, 0x005F4340, 0x00503B39, 0x00785F5F, 0x0041322E, 0x003E2F2B, 0x00392B25, 0x00352721,
    0x0030241E, 0x002C201A, 0x00291E18, 0x00271A14, 0x00241810, 0x0020140E, 0x000C0A0C, 0x000A0808,
    0x00080606, 0x00060404, 0x00040204, 0x00020202, 0x00000000, 0x00000000,
};

// Region limits as (4 * distance)^2, compared with 16 * (dx^2 + dy^2), so
// that every region test is exact in integers: the ring [10.75, 11.5), the
// edge at 21.5, the last half texel [27.5, 28) and the rim at 28.
constexpr int kRingInner16 = 43 * 43;   // (4 * 10.75)^2
constexpr int kRingOuter16 = 46 * 46;   // (4 * 11.5)^2
constexpr int kEdge16 = 86 * 86;        // (4 * 21.5)^2
constexpr int kRimInner16 = 110 * 110;  // (4 * 27.5)^2
constexpr int kRim16 = 112 * 112;       // (4 * 28)^2

// A ray: its angle, clockwise from the rightward direction with rows
// growing downward, and its lift at some distances (linear in between,
// nothing beyond the last). In the fringe every ray lifts by exactly 2.
struct Ray {
  double degrees;
  std::vector<std::array<double, 2>> lift;  // {distance, lift}
};

const std::vector<std::array<double, 2>> kFaint = {{2, 9}, {8, 8}, {14, 7}, {21.5, 5}};
const std::vector<std::array<double, 2>> kStrong = {{2, 15}, {6, 14}, {11, 10}, {16, 8}, {21.5, 6}};

std::vector<Ray> Rays()
{
  return {
      {0, kFaint},   {15, kFaint},   {40, kFaint},
      {67, kFaint},  {82, kFaint},   {95, kFaint},
      {132, kFaint}, {140, kFaint},  {163, {{2, 22}, {10, 22}, {14, 18}, {18, 11}, {21.5, 7}}},
      {187, kFaint}, {215, kStrong}, {243, kFaint},
      {268, kFaint}, {300, kStrong}, {320, kStrong},
  };
}

// The three ray tips that reach past the rim: on the 187 degree ray in
// column 4, on the 320 degree ray and on the 67 degree ray (28.2, 28.4 and
// 28.8 texels out).
constexpr std::array<std::array<int, 2>, 3> kTips = {{{-28, -3}, {22, -18}, {10, 27}}};

double Lerp(const std::vector<std::array<double, 2>>& points, double x)
{
  if (x < points.front()[0] || x > points.back()[0]) {
    return 0.0;
  }
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (x <= points[k][0]) {
      const double t = (x - points[k - 1][0]) / (points[k][0] - points[k - 1][0]);
      return points[k - 1][1] + t * (points[k][1] - points[k - 1][1]);
    }
  }
  return points.back()[1];
}

struct Texel {
  int dx, dy;
  int distance16;  // 16 * squared distance: exact region tests
  double r;
  int bin;     // distance rounded to the nearest whole number
  bool fixed;  // core or centre row: never adjusted
  std::array<int, 3> value;
};

// Whether a comes before b going clockwise from the rightward direction
// (rows grow downward). Exact integer geometry, so that the order, and with it
// which texels the mean pass nudges, does not hang on a library's atan2.
bool ClockwiseBefore(const Texel& a, const Texel& b)
{
  auto lowerHalf = [](const Texel& t) { return t.dy > 0 || (t.dy == 0 && t.dx > 0); };
  if (lowerHalf(a) != lowerHalf(b)) {
    return lowerHalf(a);
  }
  return a.dx * b.dy - a.dy * b.dx > 0;
}

bool InFringe(const Texel& t)
{
  return t.distance16 >= kEdge16 && t.distance16 < kRimInner16;
}
bool InRing(const Texel& t)
{
  return t.distance16 >= kRingInner16 && t.distance16 < kRingOuter16;
}

// The smooth radial value of one channel at distance r.
double Profile(double r, int c)
{
  auto mean = [c](int d) {
    return static_cast<double>(kMean[static_cast<std::size_t>(d)][static_cast<std::size_t>(c)]);
  };
  if (r <= 1.5) {
    return 255.0;
  }
  if (r > 10.0 && r < 12.0) {
    // The slope under the ring; the ring's lift comes from the mean pass.
    return mean(10) + (r - 10.0) * 0.5 * (mean(12) - mean(10));
  }
  if (r < 21.0) {
    const int d = static_cast<int>(r);
    return mean(d) + (r - d) * (mean(d + 1) - mean(d));
  }
  if (r < 21.5) {
    return mean(21) + (r - 21.0) * (mean(21) - mean(20));
  }
  // Fringe: starts at half a step above the d = 22 mean and ends at 2.
  if (r < 22.0) {
    return mean(22) + (22.0 - r) * (mean(22) - mean(23));
  }
  if (r < 27.0) {
    const int d = static_cast<int>(r);
    return mean(d) + (r - d) * (mean(d + 1) - mean(d));
  }
  return 2.0;
}

int Even(double v)
{
  return 2 * static_cast<int>(std::lround(v / 2.0));
}

// The range one channel of a texel may be nudged within.
void Limits(const Texel& t, int c, int& lo, int& hi)
{
  lo = 1;
  hi = 255;
  if (InFringe(t)) {
    lo = 2;
    hi = 20;
  } else if (c == kRed && t.distance16 <= 16 * 16) {
    lo = 231;  // red stays above 230 out to distance 4
  }
}

// Nudges channel c of the listed texels, all of one ring, by whole steps
// spread evenly round the circle, until the channel's sum is target (or as
// near as the limits allow).
void Nudge(std::vector<Texel>& texels, const std::vector<int>& ring, int c, long target, long sum, int step)
{
  long units = (target - sum) / step;
  const long m = static_cast<long>(ring.size());
  for (int pass = 0; pass < 64 && units != 0 && m > 0; ++pass) {
    const long each = units / m;
    const long rest = units - each * m;
    const long restAbs = rest < 0 ? -rest : rest;
    long applied = 0;
    for (long k = 0; k < m; ++k) {
      // The k-th texel takes one extra unit when the evenly spaced rest
      // count passes it.
      const bool extra = (k + 1) * restAbs / m > k * restAbs / m;
      long want = each + (extra ? (rest < 0 ? -1 : 1) : 0);
      if (want == 0) {
        continue;
      }
      Texel& t = texels[static_cast<std::size_t>(ring[static_cast<std::size_t>(k)])];
      int lo, hi;
      Limits(t, c, lo, hi);
      int v = t.value[static_cast<std::size_t>(c)];
      long nv = std::clamp<long>(v + want * step, lo, hi);
      if (InFringe(t)) {
        // Nearly grey: keep the channels within 6 of each other.
        std::array<int, 3> probe = t.value;
        probe[static_cast<std::size_t>(c)] = static_cast<int>(nv);
        while (*std::max_element(probe.begin(), probe.end()) - *std::min_element(probe.begin(), probe.end()) > 6 &&
               nv != v) {
          nv += nv > v ? -step : step;
          probe[static_cast<std::size_t>(c)] = static_cast<int>(nv);
        }
      }
      t.value[static_cast<std::size_t>(c)] = static_cast<int>(nv);
      applied += (nv - v) / step;
    }
    units -= applied;
    if (applied == 0) {
      break;
    }
  }
}

std::vector<std::uint32_t> MakeImage()
{
  std::vector<Texel> texels;
  texels.reserve(kTexels);
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      Texel t{};
      t.dx = column - kCentre;
      t.dy = row - kCentre;
      const int d2 = t.dx * t.dx + t.dy * t.dy;
      t.distance16 = 16 * d2;
      t.r = std::sqrt(static_cast<double>(d2));
      // No lattice distance is a half-integer, so this rounding has no ties.
      t.bin = static_cast<int>(std::lround(t.r));
      texels.push_back(t);
    }
  }

  // 1. The profile.
  for (Texel& t : texels) {
    if (t.distance16 >= kRim16) {
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      int v;
      if (t.distance16 >= kRimInner16) {
        v = c == kGreen ? 0 : 2;  // the last half texel: faint red and blue only
      } else if (InFringe(t)) {
        v = std::clamp(Even(Profile(t.r, c)), 2, 20);
      } else {
        v = std::clamp(static_cast<int>(std::lround(Profile(t.r, c))), 1, 255);
      }
      t.value[static_cast<std::size_t>(c)] = v;
    }
  }

  // 2. The rays: full strength to 0.4 texel off the ray's line, none from 0.9
  // on, so that they come out one to two texels wide.
  for (const Ray& ray : Rays()) {
    const double cs = std::cos(ray.degrees * kPi / 180.0);
    const double sn = std::sin(ray.degrees * kPi / 180.0);
    for (Texel& t : texels) {
      if (t.distance16 >= kRimInner16 || t.r < 1.5) {
        continue;
      }
      const double along = t.dx * cs + t.dy * sn;
      const double across = std::fabs(-t.dx * sn + t.dy * cs);
      const double weight = std::min(1.0, (0.9 - across) / 0.5);
      if (along <= 0.0 || weight <= 0.0) {
        continue;
      }
      if (InFringe(t)) {
        if (weight >= 0.5) {
          for (int& v : t.value) {
            v = std::min(v + 2, 20);
          }
        }
        continue;
      }
      const int lift = static_cast<int>(std::lround(weight * Lerp(ray.lift, t.r)));
      for (int& v : t.value) {
        v = std::min(v + lift, 255);
      }
    }
  }
  for (const auto& tip : kTips) {
    Texel& t = texels[static_cast<std::size_t>((tip[1] + kCentre) * kSide + tip[0] + kCentre)];
    t.value = {2, 2, 2};
    t.fixed = true;
  }

  // 3. Fixed texels, then the ring means.
  for (Texel& t : texels) {
    if (t.dx >= -1 && t.dx <= 1 && t.dy >= -1 && t.dy <= 1) {
      t.value = {255, 255, 255};
      t.fixed = true;
    }
  }
  texels[static_cast<std::size_t>((kCentre + 1) * kSide + kCentre + 1)].value = {255, 254, 251};
  for (int d = 0; d < static_cast<int>(kCentreRow.size()); ++d) {
    Texel& t = texels[static_cast<std::size_t>(kCentre * kSide + kCentre - d)];
    const std::uint32_t w = kCentreRow[static_cast<std::size_t>(d)];
    t.value = {static_cast<int>(w >> 16 & 0xFF), static_cast<int>(w >> 8 & 0xFF), static_cast<int>(w & 0xFF)};
    t.fixed = true;
  }

  for (int d = 2; d <= 27; ++d) {
    std::vector<int> all;
    std::vector<int> ring;
    for (int k = 0; k < kTexels; ++k) {
      const Texel& t = texels[static_cast<std::size_t>(k)];
      if (t.bin != d) {
        continue;
      }
      all.push_back(k);
      // In the d = 11 ring only the pale ring itself is lifted; the slope
      // texels inside 10.75 stay as they are.
      if (!t.fixed && (d != 11 || InRing(t))) {
        ring.push_back(k);
      }
    }
    std::sort(ring.begin(), ring.end(), [&](int a, int b) {
      const Texel& ta = texels[static_cast<std::size_t>(a)];
      const Texel& tb = texels[static_cast<std::size_t>(b)];
      return ClockwiseBefore(ta, tb) || (!ClockwiseBefore(tb, ta) && a < b);
    });
    const int step = d >= 22 ? 2 : 1;
    for (int c = 0; c < 3; ++c) {
      long sum = 0;
      for (int k : all) {
        sum += texels[static_cast<std::size_t>(k)].value[static_cast<std::size_t>(c)];
      }
      const long target = static_cast<long>(kMean[static_cast<std::size_t>(d)][static_cast<std::size_t>(c)]) *
                          static_cast<long>(all.size());
      Nudge(texels, ring, c, target, sum, step);
    }
  }

  std::vector<std::uint32_t> image(kTexels);
  for (int k = 0; k < kTexels; ++k) {
    const auto& v = texels[static_cast<std::size_t>(k)].value;
    image[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(v[0]) << 16 |
                                         static_cast<std::uint32_t>(v[1]) << 8 | static_cast<std::uint32_t>(v[2]);
  }
  return image;
}

std::string Source(const std::vector<std::uint32_t>& image)
{
  std::string out =
      "// GlowSprite: the 64 x 64 warm glow image, 0x00RRGGBB, row-major.\n"
      "// Generated by raster/tools/make_glow_sprite.cpp; do not edit by hand: change\n"
      "// the generator and run the glow_sprite_table target.\n"
      "#include \"raster/glow_sprite.h\"\n"
      "\n"
      "// clang-format off\n"
      "const std::uint32_t GlowSprite[kSpriteSide * kSpriteSide] = {\n";
  char buffer[32];
  for (int row = 0; row < kSide; ++row) {
    std::snprintf(buffer, sizeof buffer, "  // row %d\n", row);
    out += buffer;
    for (int column = 0; column < kSide; ++column) {
      std::snprintf(buffer, sizeof buffer, "%s0x%08X,%s", column % 8 == 0 ? "  " : " ",
                    static_cast<unsigned>(image[static_cast<std::size_t>(row * kSide + column)]),
                    column % 8 == 7 ? "\n" : "");
      out += buffer;
    }
  }
  out += "};\n// clang-format on\n";
  return out;
}

// A binary PPM of the image, red, green, blue per texel.
std::string Ppm(const std::vector<std::uint32_t>& image)
{
  std::string out = "P6\n64 64\n255\n";
  for (std::uint32_t texel : image) {
    out += static_cast<char>(texel >> 16 & 0xFF);
    out += static_cast<char>(texel >> 8 & 0xFF);
    out += static_cast<char>(texel & 0xFF);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv)
{
  const std::string_view first = argc > 1 ? argv[1] : "";
  const bool ppm = first == "--ppm";
  if (ppm && argc < 3) {
    std::fprintf(stderr, "usage: make_glow_sprite [table.cpp] | --ppm image.ppm\n");
    return 2;
  }
  const std::vector<std::uint32_t> image = MakeImage();
  const std::string text = ppm ? Ppm(image) : Source(image);
  const char* path = ppm ? argv[2] : (argc > 1 ? argv[1] : nullptr);
  if (path == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::FILE* file = std::fopen(path, "wb");
  const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "make_glow_sprite: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
