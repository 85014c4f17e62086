// The tint and the picture's dominant colour.
#include "host/picture/light_tint.h"

#include <algorithm>
#include <cctype>

namespace trevo {

std::uint32_t tintedPixel(std::uint32_t light, std::uint32_t tint)
{
  const std::uint32_t r = (light >> 16) & 0xFFu, g = (light >> 8) & 0xFFu, b = light & 0xFFu;
  const std::uint32_t most = std::max({r, g, b});
  const std::uint32_t least = std::min({r, g, b});
  const std::uint32_t tr = (tint >> 16) & 0xFFu, tg = (tint >> 8) & 0xFFu, tb = tint & 0xFFu;
  const std::uint32_t tintMost = std::max({tr, tg, tb});
  if (tintMost == 0 || most == least) return light & 0xFFFFFFu;
  const std::uint32_t coloured = most - least;
  std::uint32_t out = 0;
  for (const auto& [c, shift] : {std::pair{tr, 16}, {tg, 8}, {tb, 0}}) {
    // The tint's own brightest channel becomes the light's.
    out |= (least + (coloured * c + tintMost / 2) / tintMost) << shift;
  }
  return out;
}

void tintLight(const std::uint32_t* light, int pitch, int width, int height, std::uint32_t tint, std::uint32_t* out)
{
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* from = light + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint32_t* to = out + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) to[x] = from[x] == 0 ? 0 : tintedPixel(from[x], tint);
  }
}

std::uint32_t dominantColour(const Still& picture)
{
  double sum[3] = {};
  double weights = 0;
  for (const std::uint32_t p : picture.pixels) {
    const int c[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                      static_cast<int>(p & 0xFF)};
    const int most = std::max({c[0], c[1], c[2]});
    const int least = std::min({c[0], c[1], c[2]});
    // Saturation times value: (most - least) / 255.
    const double weight = static_cast<double>(most - least) * most;
    for (int k = 0; k < 3; ++k) sum[k] += weight * c[k];
    weights += weight;
  }
  if (weights <= 0) return 0xFFFFFFu;
  const double most = std::max({sum[0], sum[1], sum[2]}) / weights;
  if (most <= 0) return 0xFFFFFFu;
  std::uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const auto v = static_cast<std::uint32_t>(std::clamp(sum[k] / weights * 255.0 / most + 0.5, 0.0, 255.0));
    out |= v << (16 - 8 * k);
  }
  return out;
}

std::optional<std::uint32_t> parseColour(const std::string& text)
{
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return std::nullopt;
  const auto value = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace trevo
