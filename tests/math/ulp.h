// Distance in units in the last place between two doubles, for accuracy checks.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// Maps the doubles onto a line of integers that is monotonic across zero, so
// -0 and +0 are 0 apart and the smallest subnormals of each sign 2 apart.
inline std::uint64_t UlpDistance(double a, double b)
{
  auto key = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  const std::int64_t ka = key(a);
  const std::int64_t kb = key(b);
  return ka > kb ? static_cast<std::uint64_t>(ka) - static_cast<std::uint64_t>(kb)
                 : static_cast<std::uint64_t>(kb) - static_cast<std::uint64_t>(ka);
}
