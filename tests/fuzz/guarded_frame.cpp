// The fenced pixel buffer: address space reserved inaccessible, the pages
// that hold rows opened, the rest of those pages poisoned and patterned.
#include "guarded_frame.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace trevo::fuzz {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
  return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
  return -FloorDiv(-a, b);
}

std::uint32_t Pattern(std::uint32_t seed, std::int64_t offset)
{
  std::uint32_t x = static_cast<std::uint32_t>(offset) * 0x9E3779B1u + seed;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  return x;
}

// Appends range, joining it to the last one when they touch or overlap.
void AppendMerged(std::vector<WordRange>& ranges, WordRange range)
{
  if (!ranges.empty() && range.begin <= ranges.back().end) {
    ranges.back().end = std::max(ranges.back().end, range.end);
  } else {
    ranges.push_back(range);
  }
}

bool ChannelsGrew(std::uint32_t before, std::uint32_t after)
{
  for (int shift = 0; shift < 24; shift += 8) {
    if (((after >> shift) & 0xFFu) < ((before >> shift) & 0xFFu)) return false;
  }
  return (after >> 24) == 0;
}

std::string Hex(std::uint32_t word)
{
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x00000000";
  for (int i = 0; i < 8; ++i) text[9 - static_cast<std::size_t>(i)] = kDigits[(word >> (4 * i)) & 0xFu];
  return text;
}

}  // namespace

std::unique_ptr<GuardedFrame> GuardedFrame::Create(FrameShape shape)
{
  const std::int64_t page = ::sysconf(_SC_PAGESIZE);
  const std::int64_t wordsPerPage = page / 4;
  std::unique_ptr<GuardedFrame> frame(new GuardedFrame);
  frame->shape_ = shape;

  const std::int64_t width = shape.width;
  const std::int64_t height = shape.height;
  const std::int64_t pitch = shape.pitch;
  std::int64_t claimPages = 0;
  std::int64_t high = 0;  // one past the last word of the claim: put at a page boundary
  if (width > 0 && height > 0) {
    const std::int64_t last = (height - 1) * pitch;
    const std::int64_t low = std::min<std::int64_t>(0, last);
    high = std::max<std::int64_t>(0, last) + width;
    const auto claimBytes = static_cast<std::uint64_t>(high - low) * 4;
    if (claimBytes > kMaxReservedBytes || width * height > kMaxClaimedPixels) return nullptr;
    claimPages = CeilDiv(high - low, wordsPerPage);

    // Rows in address order; pages counted from the end of the claim, which
    // is page aligned.
    const bool oneRun = std::abs(pitch) <= width;  // each row touches or overlaps the next
    const std::int64_t rowCount = oneRun ? 1 : height;
    std::uint64_t mappedBytes = 0;
    for (std::int64_t i = 0; i < rowCount; ++i) {
      const std::int64_t row = pitch > 0 ? i : height - 1 - i;
      const WordRange words = oneRun ? WordRange{low, high} : WordRange{row * pitch, row * pitch + width};
      frame->rows_.push_back(words);
      const WordRange pages = {high + FloorDiv(words.begin - high, wordsPerPage) * wordsPerPage,
                               high + CeilDiv(words.end - high, wordsPerPage) * wordsPerPage};
      const std::int64_t newFrom =
          frame->mapped_.empty() ? pages.begin : std::max(pages.begin, frame->mapped_.back().end);
      mappedBytes += static_cast<std::uint64_t>(std::max<std::int64_t>(0, pages.end - newFrom)) * 4;
      if (mappedBytes > kMaxMappedBytes) return nullptr;
      AppendMerged(frame->mapped_, pages);
    }
  }

  // One inaccessible page before the claim's pages and one after.
  frame->reservationBytes_ = static_cast<std::size_t>((claimPages + 2) * page);
  void* base = ::mmap(nullptr, frame->reservationBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  frame->reservation_ = base;
  auto* claimEnd = static_cast<std::uint32_t*>(base) + (claimPages + 1) * wordsPerPage;
  frame->pixels_ = claimEnd - high;

  for (const WordRange& run : frame->mapped_) {
    if (::mprotect(frame->pixels_ + run.begin, static_cast<std::size_t>(run.end - run.begin) * 4,
                   PROT_READ | PROT_WRITE) != 0) {
      return nullptr;
    }
  }
  return frame;
}

GuardedFrame::~GuardedFrame()
{
  if (reservation_ == nullptr) return;
  // ASan keeps the shadow of unmapped memory: leave none poisoned for the
  // next mapping at this address.
  SetGapsPoisoned(false);
  ::munmap(reservation_, reservationBytes_);
}

void GuardedFrame::SetGapsPoisoned(bool poisoned) const
{
  // Between the rows when poisoned, else everything mapped. ASan's 8-byte
  // granules leave a word unpoisoned where a gap ends in mid-granule, and
  // Check catches that one.
  for (const WordRange& run : mapped_) {
    ASAN_UNPOISON_MEMORY_REGION(pixels_ + run.begin, static_cast<std::size_t>(run.end - run.begin) * 4);
  }
  if (!poisoned) return;
  std::size_t r = 0;
  for (const WordRange& run : mapped_) {
    std::int64_t at = run.begin;
    for (; r < rows_.size() && rows_[r].begin < run.end; ++r) {
      ASAN_POISON_MEMORY_REGION(pixels_ + at, static_cast<std::size_t>(rows_[r].begin - at) * 4);
      at = rows_[r].end;
    }
    ASAN_POISON_MEMORY_REGION(pixels_ + at, static_cast<std::size_t>(run.end - at) * 4);
  }
}

void GuardedFrame::Fill(std::uint32_t seed)
{
  SetGapsPoisoned(false);
  // The pattern is made once per seed; a frame is filled many times over.
  if (filled_.empty() || seed != filledSeed_) {
    filled_.clear();
    for (const WordRange& run : mapped_) {
      for (std::int64_t o = run.begin; o < run.end; ++o) filled_.push_back(Pattern(seed, o));
    }
    filledSeed_ = seed;
  }
  const std::uint32_t* from = filled_.data();
  for (const WordRange& run : mapped_) {
    const auto count = static_cast<std::size_t>(run.end - run.begin);
    std::memcpy(pixels_ + run.begin, from, count * 4);
    from += count;
  }
  SetGapsPoisoned(true);
}

std::string GuardedFrame::Check() const
{
  SetGapsPoisoned(false);
  // The accessible words in address order, as alternating pieces: outside
  // every row, then inside one. Most pieces are as filled: one memcmp each.
  std::size_t r = 0;
  const std::uint32_t* filled = filled_.data();
  for (const WordRange& run : mapped_) {
    for (std::int64_t at = run.begin; at < run.end;) {
      const bool inRow = r < rows_.size() && rows_[r].begin <= at;
      const std::int64_t end = std::min(run.end, inRow ? rows_[r].end : r < rows_.size() ? rows_[r].begin : run.end);
      const auto count = static_cast<std::size_t>(end - at);
      if (std::memcmp(pixels_ + at, filled, count * 4) != 0) {
        for (std::int64_t o = at; o < end; ++o) {
          const std::uint32_t before = filled[o - at];
          const std::uint32_t after = pixels_[o];
          if (after == before || (inRow && ChannelsGrew(before, after))) continue;
          return std::string(inRow ? "a pixel lost light or kept bits 24-31: word "
                                   : "a word outside the rows changed: ") +
                 std::to_string(o) + " from the first pixel, " + Hex(before) + " -> " + Hex(after) + ", in a frame " +
                 std::to_string(shape_.width) + " x " + std::to_string(shape_.height) + " pitch " +
                 std::to_string(shape_.pitch);
        }
      }
      filled += count;
      if (inRow && end == rows_[r].end) ++r;
      at = end;
    }
  }
  return {};
}

}  // namespace trevo::fuzz
