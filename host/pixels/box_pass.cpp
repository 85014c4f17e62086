// The box pass as a running sum: each step adds the value entering the
// window and takes away the one leaving it, whatever the radius.
#include "host/pixels/box_pass.h"

#include <algorithm>

namespace trevo {
namespace {

template <int kChannels, typename T>
void pass(T* values, const BoxLines& lines, int radius, BoxEdge edge, std::vector<T>& line)
{
  const int length = lines.length;
  if (length <= 0) return;
  line.resize(static_cast<std::size_t>(length));
  // A word's channels are its bytes; a single value is its own channel.
  const auto channel = [](std::uint32_t v, int c) -> std::uint32_t {
    if constexpr (kChannels == 1) {
      return v;
    } else {
      return (v >> (8 * c)) & 0xFFu;
    }
  };
  const auto span = static_cast<std::uint32_t>(2 * radius + 1);
  for (int l = 0; l < lines.count; ++l) {
    T* first = values + static_cast<std::ptrdiff_t>(l) * lines.lineStep;
    for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = first[i * lines.step];
    const auto at = [&](int i) -> std::uint32_t {
      if (edge == BoxEdge::Clamp) return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))];
      return i < 0 || i >= length ? 0 : line[static_cast<std::size_t>(i)];
    };
    // Unsigned sums: a step's add and take-away may wrap, the sum never
    // leaves its true value once both are done.
    std::uint32_t sum[static_cast<std::size_t>(kChannels)] = {};
    for (int i = -radius; i <= radius; ++i)
      for (int c = 0; c < kChannels; ++c) sum[c] += channel(at(i), c);
    for (int i = 0; i < length; ++i) {
      std::uint32_t out = 0;
      for (int c = 0; c < kChannels; ++c) out |= ((sum[c] + span / 2) / span) << (8 * c);
      first[i * lines.step] = static_cast<T>(out);
      const std::uint32_t entering = at(i + radius + 1), leaving = at(i - radius);
      for (int c = 0; c < kChannels; ++c) sum[c] += channel(entering, c) - channel(leaving, c);
    }
  }
}

}  // namespace

void boxPass(std::uint8_t* values, const BoxLines& lines, int radius, BoxEdge edge, std::vector<std::uint8_t>& line)
{
  pass<1>(values, lines, radius, edge, line);
}

void boxPass(std::uint16_t* values, const BoxLines& lines, int radius, BoxEdge edge, std::vector<std::uint16_t>& line)
{
  pass<1>(values, lines, radius, edge, line);
}

void boxPassRgb(std::uint32_t* words, const BoxLines& lines, int radius, BoxEdge edge, std::vector<std::uint32_t>& line)
{
  pass<3>(words, lines, radius, edge, line);
}

}  // namespace trevo
