// The picture's dominant colour and the tint's text.
#include "host/picture/tint_colour.h"

#include <algorithm>
#include <cctype>

namespace trevo {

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
