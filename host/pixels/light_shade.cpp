// The halo is worked out on a grid of cells a few pixels wide (the light's
// brightest in each), blurred there and spread back over the pixels
// bilinearly, which costs little beside the frame itself.
#include "host/pixels/light_shade.h"

#include <algorithm>

#include "host/media/saturating_add.h"
#include "host/pixels/box_pass.h"

namespace trevo {
namespace {

// The halo's reach, in cells, over two box passes each way; a cell is a
// 135th of the frame's shorter side (8 pixels at 1080p), so that the halo
// keeps its size against the light's at any frame size.
constexpr int kRadius = 3;
constexpr int kCellsAcross = 135;
// How dark the halo makes the picture where it is strongest (out of 256),
// and how quickly it gets there from the light's own alpha.
constexpr int kDepth = 176;
constexpr int kGain = 2;
// A halo weaker than this is none: the faint stars all over the frame
// would otherwise shade the whole picture a little.
constexpr int kFloor = 24;
// Under the light itself the shade is this much more than its alpha (in
// halves): a white star on a white picture shows as a white star on a
// darker ground instead of not at all.
constexpr std::uint32_t kOwnHalves = 3;

// Each channel of p times keep / 255, rounded, red and blue in one lane
// each of one multiply.
std::uint32_t darkened(std::uint32_t p, std::uint32_t keep)
{
  std::uint32_t rb = (p & 0x00FF00FFu) * keep + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t g = ((p >> 8) & 0xFFu) * keep + 0x80u;
  g = ((g + (g >> 8)) >> 8) & 0xFFu;
  return rb | g << 8;
}

std::uint32_t alphaOf(std::uint32_t p)
{
  return std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu});
}

}  // namespace

LightShade::LightShade(int width, int height)
    : width_(width),
      height_(height),
      cell_(std::clamp(std::min(width, height) / kCellsAcross, 1, 32)),
      cellsWide_((width + cell_ - 1) / cell_),
      cellsHigh_((height + cell_ - 1) / cell_),
      cells_(static_cast<std::size_t>(cellsWide_) * static_cast<std::size_t>(cellsHigh_)),
      column_(static_cast<std::size_t>(cellsWide_) + 1),
      across_(static_cast<std::size_t>(width))
{
  // Cell centres lie at cell_ * c + cell_ / 2; weights in steps of half a
  // pixel, to stay in whole numbers. Past the last centre the last cell
  // holds.
  for (int x = 0; x < width; ++x) {
    const int fx = 2 * x + 1 - cell_;
    int left = fx >= 0 ? fx / (2 * cell_) : 0;
    int right = fx >= 0 ? fx - left * 2 * cell_ : 0;
    if (left >= cellsWide_ - 1) {
      left = cellsWide_ - 1;
      right = 0;
    }
    across_[static_cast<std::size_t>(x)] = {static_cast<std::size_t>(left), right * 256 / (2 * cell_)};
  }
}

void LightShade::compose(const std::uint32_t* picture, const std::uint32_t* light, int pitch, std::uint32_t* out)
{
  std::fill(cells_.begin(), cells_.end(), 0);
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* row = light + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint16_t* cells = cells_.data() + static_cast<std::ptrdiff_t>(y / cell_) * cellsWide_;
    for (int c = 0, x = 0; c < cellsWide_; ++c) {
      std::uint32_t most = cells[c];
      for (const int end = std::min(x + cell_, width_); x < end; ++x) {
        // Most of the light is black.
        if ((row[x] & 0xFFFFFFu) != 0) most = std::max(most, alphaOf(row[x]));
      }
      cells[c] = static_cast<std::uint16_t>(most);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    boxPass(cells_.data(), {cellsHigh_, cellsWide_, 1, cellsWide_}, kRadius, BoxEdge::Zero, line_);
    boxPass(cells_.data(), {cellsWide_, cellsHigh_, cellsWide_, 1}, kRadius, BoxEdge::Zero, line_);
  }

  // Down the cells first, a row of them for each row of pixels, then
  // across, by the weights worked out once.
  for (int y = 0; y < height_; ++y) {
    const int fy = 2 * y + 1 - cell_;
    const int cy = fy >= 0 ? fy / (2 * cell_) : -1;
    const int wy = fy - cy * 2 * cell_;  // 0 to 2 * cell_
    const std::uint16_t* above =
        cells_.data() + static_cast<std::ptrdiff_t>(std::clamp(cy, 0, cellsHigh_ - 1)) * cellsWide_;
    const std::uint16_t* below =
        cells_.data() + static_cast<std::ptrdiff_t>(std::clamp(cy + 1, 0, cellsHigh_ - 1)) * cellsWide_;
    // The halo's shade at each cell's centre on this row; between centres
    // it is interpolated, which is near enough the curve's own.
    const int scale = 4 * cell_ * cell_;
    for (int c = 0; c < cellsWide_; ++c) {
      const int mean = (above[c] * (2 * cell_ - wy) + below[c] * wy) * 2 * cell_ / scale;
      const int shade = std::clamp(mean * kGain - kFloor, 0, 255) * kDepth / 256;
      column_[static_cast<std::size_t>(c)] = shade;
    }
    const std::uint32_t* p = picture + static_cast<std::ptrdiff_t>(y) * width_;
    const std::uint32_t* l = light + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint32_t* o = out + static_cast<std::ptrdiff_t>(y) * width_;
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t lit = l[x] & 0xFFFFFFu;
      const Weight& w = across_[static_cast<std::size_t>(x)];
      const int before = column_[w.left];
      const int after = column_[w.left + 1];
      // Most of a frame is neither lit nor near the light.
      if ((static_cast<std::uint32_t>(before | after) | lit) == 0) {
        o[x] = p[x];
        continue;
      }
      const auto halo = static_cast<std::uint32_t>(before * (256 - w.right) + after * w.right) >> 8;
      const std::uint32_t own = std::min<std::uint32_t>(255, alphaOf(lit) * kOwnHalves / 2);
      const std::uint32_t shade = std::max(own, halo);
      o[x] = saturatingAdd(lit, darkened(p[x], 255 - shade));
    }
  }
}

}  // namespace trevo
