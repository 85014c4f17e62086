// A pixel buffer exactly as large as a render call's arguments claim, fenced
// so that a write anywhere else is caught: every page around it is
// inaccessible, and the words inside its pages that belong to no row (the
// slack before the first pixel, the pitch padding, the gaps of a large pitch)
// are poisoned for AddressSanitizer and checked against what was put there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trevo::fuzz {

// The arguments of one render call that say where the pixels are.
struct FrameShape {
  std::int32_t width;
  std::int32_t height;
  std::int32_t pitch;  // in pixels; negative for rows going up in memory
};

// Word offsets from the first pixel, [begin, end).
struct WordRange {
  std::int64_t begin;
  std::int64_t end;
};

class GuardedFrame {
 public:
  // Address space set aside for the claim (rows far apart cost no memory) and
  // memory actually made accessible; a shape that needs more is refused.
  static constexpr std::uint64_t kMaxReservedBytes = std::uint64_t{1} << 42;
  static constexpr std::uint64_t kMaxMappedBytes = std::uint64_t{16} << 20;
  // Pixels claimed, width * height: the module's work grows with these, not
  // with what is mapped (rows may overlap, or share one with a pitch of 0).
  static constexpr std::int64_t kMaxClaimedPixels = std::int64_t{1} << 22;

  // Null when the shape claims more than the limits allow or the address
  // space cannot be had. Width or height of 0 or less claims nothing: the
  // pixel pointer then points at an inaccessible page.
  static std::unique_ptr<GuardedFrame> Create(FrameShape shape);
  ~GuardedFrame();
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;

  std::uint32_t* pixels() const { return pixels_; }
  const FrameShape& shape() const { return shape_; }

  // Every accessible word, in the frame or not, gets a value made from seed
  // and its offset, with bits 24-31 set in some, channels near 255 in others.
  void Fill(std::uint32_t seed);

  // After a render on the last Fill: empty when every word outside the rows
  // is as filled, and every word inside that changed has bits 24-31 clear
  // and no channel below its old value (writes are saturating adds).
  // Otherwise one line naming the first word that breaks this.
  std::string Check() const;

 private:
  GuardedFrame() = default;
  // Fill poisons the gaps between the rows for the render; Check and the
  // destructor lift that (ASan checks even the harness's memcpy).
  void SetGapsPoisoned(bool poisoned) const;

  FrameShape shape_{};
  void* reservation_ = nullptr;
  std::size_t reservationBytes_ = 0;
  std::uint32_t* pixels_ = nullptr;
  std::vector<WordRange> rows_;        // the frame's words: rows merged, in address order
  std::vector<WordRange> mapped_;      // the accessible pages, in address order
  std::vector<std::uint32_t> filled_;  // what Fill put in them, one after another
  std::uint32_t filledSeed_ = 0;
};

}  // namespace trevo::fuzz
