// The one rule by which every floating value in the module becomes an integer.
#pragma once

#include <cstdint>

// Truncates toward zero into a 64-bit integer and keeps its low 32 bits.
// A value that is not a number, or lies outside the 64-bit range, gives 0.
//
// The low-32-bit wrap is what keeps the renderer's spin angles right after
// their accumulators pass 2^31: the truncated value is still correct modulo
// 65,536. The range test comes first so that the conversion itself is always
// defined (no float-cast-overflow).
inline std::int32_t TruncToInt(double value)
{
  // 2^63 is exact in double; the 64-bit range is [-2^63, 2^63).
  constexpr double kLimit = 9223372036854775808.0;
  if (!(value >= -kLimit && value < kLimit)) {
    return 0;
  }
  const auto wide = static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}
