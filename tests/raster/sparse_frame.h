// Frames whose rows lie 2^31 words or more apart, without the memory: a
// sparse anonymous mapping of which only the pages a test touches exist,
// after an inaccessible guard as long as any 32-bit word offset reaches, so
// that a write before the first pixel faults instead of landing elsewhere.
// Linux, 64-bit builds only (see Available()).
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trevo::test {

class SparseFrame {
 public:
  // Whether this build can address such frames at all.
  static constexpr bool Available() { return sizeof(std::ptrdiff_t) == 8; }

  SparseFrame(std::int32_t width, std::int32_t height, std::int32_t pitch)
      : width_(width), height_(height), pitch_(pitch)
  {
    const std::size_t words =
        static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(pitch) + static_cast<std::size_t>(width);
    bytes_ = kGuardBytes + words * sizeof(std::uint32_t);
    void* base = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    auto* bytes = static_cast<std::uint8_t*>(base);
    if (mprotect(bytes + kGuardBytes, bytes_ - kGuardBytes, PROT_READ | PROT_WRITE) != 0) {
      munmap(base, bytes_);
      return;
    }
    base_ = base;
    pixels_ = reinterpret_cast<std::uint32_t*>(bytes + kGuardBytes);
  }
  ~SparseFrame()
  {
    if (base_ != nullptr) munmap(base_, bytes_);
  }
  SparseFrame(const SparseFrame&) = delete;
  SparseFrame& operator=(const SparseFrame&) = delete;

  // False when the system refused the address space.
  bool Mapped() const { return pixels_ != nullptr; }
  std::uint32_t* Pixels() const { return pixels_; }

  std::uint32_t* Row(std::int32_t row) const
  {
    return pixels_ + static_cast<std::ptrdiff_t>(row) * static_cast<std::ptrdiff_t>(pitch_);
  }

  // Every row's width words, one after the other: comparable with a frame of
  // pitch width.
  std::vector<std::uint32_t> Compact() const
  {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (std::int32_t row = 0; row < height_; ++row) {
      out.insert(out.end(), Row(row), Row(row) + width_);
    }
    return out;
  }

  // Fills the drawable words from a compact frame.
  void Fill(const std::vector<std::uint32_t>& compact)
  {
    for (std::int32_t row = 0; row < height_; ++row) {
      const auto* from = compact.data() + static_cast<std::ptrdiff_t>(row) * width_;
      std::copy(from, from + width_, Row(row));
    }
  }

 private:
  // 2^31 words: as far back as a wrapped signed 32-bit offset can point.
  static constexpr std::size_t kGuardBytes = std::size_t{1} << 33;

  std::int32_t width_;
  std::int32_t height_;
  std::int32_t pitch_;
  std::size_t bytes_ = 0;
  void* base_ = nullptr;
  std::uint32_t* pixels_ = nullptr;
};

// Shapes whose later rows start 2^31 words or more from the first pixel.
struct WideShape {
  std::int32_t width, height, pitch;
};
inline constexpr WideShape kWideShapes[] = {
    {23, 183, 2147483646},  // rows 1 on past 2^31 words; in 32 bits row 182 starts at word -364
    {320, 240, 33554433},   // rows 64 on past 2^31 words: a whole 320 x 240 picture
};

}  // namespace trevo::test
