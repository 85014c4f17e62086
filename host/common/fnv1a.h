// FNV-1a, 64 bits: the hash of the project's golden files (frames, audio
// records). Header only and plain integer arithmetic, so every build of every
// host, the 32-bit Windows one included, gives the same value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace trevo {

class Fnv1a64 {
 public:
  void addBytes(std::span<const std::uint8_t> bytes) noexcept
  {
    for (const std::uint8_t b : bytes) addByte(b);
  }

  // Words as little-endian bytes, whatever the machine's order.
  void addWords(std::span<const std::uint32_t> words) noexcept
  {
    for (const std::uint32_t word : words)
      for (int shift = 0; shift < 32; shift += 8) addByte(static_cast<std::uint8_t>(word >> shift));
  }

  std::uint64_t value() const noexcept { return hash_; }

 private:
  void addByte(std::uint8_t b) noexcept
  {
    hash_ ^= b;
    hash_ *= 0x100000001B3u;
  }

  std::uint64_t hash_ = 0xCBF29CE484222325u;
};

}  // namespace trevo
