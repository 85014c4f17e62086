// The fits, with libswscale for the scaling and a box blur for the backdrop.
#include "host/picture/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/common/error.h"
#include "host/ffmpeg/ffmpeg_handles.h"
#include "host/media/pixel_index.h"
#include "host/pixels/box_pass.h"

namespace trevo {
namespace {

// Turns a picture into a frame-sized background by working out rectangles first and moving pixels
// after. Cover picks a centred crop and scales it to the whole frame; the other fits scale the
// whole picture, then copy it row by row over black or over a blurred backdrop. The backdrop is
// itself a small cover fit that is blurred, darkened and enlarged. Dimming comes last, on the
// finished frame. Pictures and frames need sides of at least 1, since the shape calculations
// divide by them.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The part `crop` of picture, scaled to width x height.
Still scaled(const Still& picture, Rect crop, int width, int height, int flags = SWS_BICUBIC)
{
  // Only an uncropped picture already at the wanted size is returned as it is; the same size with
  // another crop still has to be scaled.
  if (crop.x == 0 && crop.y == 0 && crop.width == width && crop.height == height && picture.width == width &&
      picture.height == height) {
    return picture;
  }
  Still out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const av::Sws sws(sws_getContext(crop.width, crop.height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_BGR0,
                                   flags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!sws) throw Error("cannot scale the background picture");
  // The crop is made by pointer alone: reading starts at its first pixel, while the stride stays
  // that of the full picture, so each row skips what lies outside the crop.
  const auto* first =
      reinterpret_cast<const std::uint8_t*>(picture.pixels.data() + pixelIndex(crop.x, crop.y, picture.width));
  const std::uint8_t* const from[4] = {first, nullptr, nullptr, nullptr};
  const int fromStrides[4] = {picture.width * 4, 0, 0, 0};
  std::uint8_t* const to[4] = {reinterpret_cast<std::uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
  const int toStrides[4] = {width * 4, 0, 0, 0};
  sws_scale(sws.get(), from, fromStrides, 0, crop.height, to, toStrides);
  // The fourth byte of BGR0 is padding with no promised value, and Still's words need it to be
  // zero.
  for (std::uint32_t& p : out.pixels) p &= 0xFFFFFFu;
  return out;
}

// The largest centred part of picture with the frame's shape.
Rect coverCrop(const Still& picture, int width, int height)
{
  Rect crop{0, 0, picture.width, picture.height};
  // Compared as products, so that equal shapes crop nothing.
  const auto wide = static_cast<std::int64_t>(picture.width) * height;
  const auto tall = static_cast<std::int64_t>(picture.height) * width;
  // A 4000x3000 picture for a 1920x1080 frame gives wide 4320000 and tall 5760000, so the height
  // is cut to 4000 * 1080 / 1920 = 2250 and y becomes 375. The minimum of 1 keeps a very long or
  // thin picture from cropping to nothing.
  if (wide > tall) {
    crop.width = std::max<int>(1, static_cast<int>(std::llround(static_cast<double>(picture.height) * width / height)));
    crop.x = (picture.width - crop.width) / 2;
  } else if (tall > wide) {
    crop.height = std::max<int>(1, static_cast<int>(std::llround(static_cast<double>(picture.width) * height / width)));
    crop.y = (picture.height - crop.height) / 2;
  }
  return crop;
}

// Where the whole picture goes inside the frame, centred.
Rect containPlace(int pictureWidth, int pictureHeight, int width, int height)
{
  const double scale = std::min(static_cast<double>(width) / pictureWidth, static_cast<double>(height) / pictureHeight);
  Rect place;
  place.width = std::clamp<int>(static_cast<int>(std::lround(pictureWidth * scale)), 1, width);
  place.height = std::clamp<int>(static_cast<int>(std::lround(pictureHeight * scale)), 1, height);
  place.x = (width - place.width) / 2;
  place.y = (height - place.height) / 2;
  return place;
}

Rect containPlace(const Still& picture, int width, int height)
{
  return containPlace(picture.width, picture.height, width, height);
}

void multiply(Still& image, double factor)
{
  if (factor >= 1) return;
  // The factor in 16-bit fixed point: 0.45 becomes 29491, and a channel of 200 becomes (200 *
  // 29491 + 32768) >> 16 = 90. The largest product, 255 * 65536, fits in 32 bits.
  const auto f = static_cast<std::uint32_t>(std::lround(std::max(0.0, factor) * 65536));
  for (std::uint32_t& p : image.pixels) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= ((((p >> shift) & 0xFFu) * f + 32768) >> 16) << shift;
    p = out;
  }
}

// Darker than the picture, so that the picture stands out in front of
// it, and more saturated than the picture by as much: darkening alone
// turns a pastel cover a muddy grey-brown.
void darkenKeepingColour(Still& image, double light, double saturation)
{
  for (std::uint32_t& p : image.pixels) {
    const double r = (p >> 16) & 0xFFu;
    const double g = (p >> 8) & 0xFFu;
    const double b = p & 0xFFu;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    std::uint32_t out = 0;
    for (const auto& [c, shift] : {std::pair{r, 16}, {g, 8}, {b, 0}}) {
      const double v = std::clamp(y + (c - y) * saturation, 0.0, 255.0) * light;
      out |= static_cast<std::uint32_t>(std::lround(v)) << shift;
    }
    p = out;
  }
}

// The backdrop's brightness and saturation against the picture itself.
constexpr double kBackdropLight = 0.6;
constexpr double kBackdropSaturation = 1.8;
// The backdrop is blurred at 1/kShrink of the frame, then enlarged smoothly.
constexpr int kShrink = 8;

}  // namespace

std::optional<Fit> parseFit(const std::string& name)
{
  if (name == "cover") return Fit::Cover;
  if (name == "contain") return Fit::Contain;
  if (name == "blur") return Fit::Blur;
  return std::nullopt;
}

PictureArea pictureArea(int pictureWidth, int pictureHeight, int width, int height, Fit fit)
{
  if (fit == Fit::Cover || pictureWidth <= 0 || pictureHeight <= 0) return {0, 0, width, height};
  const Rect place = containPlace(pictureWidth, pictureHeight, width, height);
  return {place.x, place.y, place.width, place.height};
}

Still blurredBackdrop(const Still& picture, int width, int height)
{
  const int smallWidth = std::max(1, width / kShrink);
  const int smallHeight = std::max(1, height / kShrink);
  Still small = scaled(picture, coverCrop(picture, smallWidth, smallHeight), smallWidth, smallHeight, SWS_AREA);
  // About height / 20 at full size, over three passes.
  const int radius = std::max(1, height / (20 * kShrink));
  // Edges held, so that the backdrop's border keeps the picture's colour.
  const BoxLines rows{smallHeight, smallWidth, 1, smallWidth};
  const BoxLines columns{smallWidth, smallHeight, smallWidth, 1};
  std::vector<std::uint32_t> line;
  for (int pass = 0; pass < 3; ++pass) {
    boxPassRgb(small.pixels.data(), rows, radius, BoxEdge::Clamp, line);
    boxPassRgb(small.pixels.data(), columns, radius, BoxEdge::Clamp, line);
  }
  darkenKeepingColour(small, kBackdropLight, kBackdropSaturation);
  return scaled(small, Rect{0, 0, smallWidth, smallHeight}, width, height, SWS_BILINEAR);
}

Still fitToFrame(const Still& picture, int width, int height, Fit fit, double dim)
{
  Still out;
  if (fit == Fit::Cover) {
    out = scaled(picture, coverCrop(picture, width, height), width, height);
  } else {
    const Rect place = containPlace(picture, width, height);
    if (fit == Fit::Blur) {
      out = blurredBackdrop(picture, width, height);
    } else {
      out.width = width;
      out.height = height;
      out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
    // Scaled to exactly the size of place, so its rows are place.width words long, while those of
    // out are width words long.
    const Still inside = scaled(picture, Rect{0, 0, picture.width, picture.height}, place.width, place.height);
    for (int y = 0; y < place.height; ++y) {
      std::copy_n(inside.pixels.data() + pixelIndex(0, y, place.width), place.width,
                  out.pixels.data() + pixelIndex(place.x, place.y + y, width));
    }
  }
  // Dimming after the copy treats picture and surround alike. A blurred backdrop is thus darkened
  // twice: with dim 0.5 it ends at about 0.225 of its light.
  multiply(out, dim);
  return out;
}

}  // namespace trevo
