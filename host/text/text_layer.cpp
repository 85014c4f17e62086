// The text layer with Pango and Cairo.
#include "host/text/text_layer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/common/error.h"
#include "host/picture/still.h"

namespace trevo {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const noexcept { cairo_destroy(c); }
};
struct GObjectDeleter {
  void operator()(void* o) const noexcept { g_object_unref(o); }
};
struct FontDeleter {
  void operator()(PangoFontDescription* f) const noexcept { pango_font_description_free(f); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Cairo = std::unique_ptr<cairo_t, CairoDeleter>;
using Layout = std::unique_ptr<PangoLayout, GObjectDeleter>;

Surface imageSurface(int width, int height)
{
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw Error("cannot draw the text: out of memory");
  return surface;
}

int column(TextPosition p)
{
  return static_cast<int>(p) % 3;
}
int row(TextPosition p)
{
  return static_cast<int>(p) / 3;
}

// A box blur of the alpha of a premultiplied black surface, three passes
// each way: the shadow's soft edge.
void blurAlpha(std::vector<std::uint8_t>& alpha, int width, int height, int radius)
{
  std::vector<std::uint8_t> line;
  const auto pass = [&](int lines, int length, std::size_t step, std::size_t lineStep) {
    line.resize(static_cast<std::size_t>(length));
    const int span = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
      std::uint8_t* first = alpha.data() + static_cast<std::size_t>(l) * lineStep;
      for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = first[static_cast<std::size_t>(i) * step];
      const auto at = [&](int i) { return i < 0 || i >= length ? 0 : line[static_cast<std::size_t>(i)]; };
      int sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += at(i);
      for (int i = 0; i < length; ++i) {
        first[static_cast<std::size_t>(i) * step] = static_cast<std::uint8_t>((sum + span / 2) / span);
        sum += at(i + radius + 1) - at(i - radius);
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(height, width, 1, static_cast<std::size_t>(width));
    pass(width, height, static_cast<std::size_t>(width), 1);
  }
}

}  // namespace

std::optional<TextPosition> parseTextPosition(const std::string& name)
{
  static const std::pair<const char*, TextPosition> kNames[] = {
      {"top-left", TextPosition::TopLeft},     {"top", TextPosition::Top},
      {"top-center", TextPosition::Top},       {"top-centre", TextPosition::Top},
      {"top-right", TextPosition::TopRight},   {"left", TextPosition::Left},
      {"center-left", TextPosition::Left},     {"centre-left", TextPosition::Left},
      {"center", TextPosition::Centre},        {"centre", TextPosition::Centre},
      {"right", TextPosition::Right},          {"center-right", TextPosition::Right},
      {"centre-right", TextPosition::Right},   {"bottom-left", TextPosition::BottomLeft},
      {"bottom", TextPosition::Bottom},        {"bottom-center", TextPosition::Bottom},
      {"bottom-centre", TextPosition::Bottom}, {"bottom-right", TextPosition::BottomRight},
  };
  for (const auto& [text, position] : kNames)
    if (name == text) return position;
  return std::nullopt;
}

std::uint32_t blendOver(std::uint32_t frame, std::uint32_t text)
{
  const std::uint32_t alpha = text >> 24;
  if (alpha == 0) return frame;
  const std::uint32_t keep = 255 - alpha;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t below = ((frame >> shift) & 0xFFu) * keep;
    // below / 255, rounded, without a division.
    const std::uint32_t kept = (below + 128 + ((below + 128) >> 8)) >> 8;
    out |= std::min<std::uint32_t>(255, ((text >> shift) & 0xFFu) + kept) << shift;
  }
  return out;
}

TextLayer::TextLayer(int frameWidth, int frameHeight, TextStyle style)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), style_(std::move(style))
{}

void TextLayer::setText(const std::string& text)
{
  if (text == text_ && (!pixels_.empty() || text.empty())) return;
  text_ = text;
  box_ = {};
  pixels_.clear();
  if (text.empty()) return;

  const double fontPixels = std::max(1.0, style_.size * frameHeight_);
  const int margin = static_cast<int>(std::lround(0.04 * std::min(frameWidth_, frameHeight_)));
  const int offset = std::max(1, static_cast<int>(std::lround(fontPixels / 16)));  // the shadow's fall
  const int soft = std::max(1, static_cast<int>(std::lround(fontPixels / 14)));    // its blur radius
  const int pad = offset + 3 * soft;
  const int layoutWidth = std::max(1, frameWidth_ - 2 * margin);

  const Surface scratch = imageSurface(1, 1);
  const Cairo measure(cairo_create(scratch.get()));
  const Layout layout(pango_cairo_create_layout(measure.get()));
  if (!layout) throw Error("cannot lay out the text");
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout.get());
  const std::unique_ptr<PangoFontDescription, FontDeleter> font(
      pango_font_description_from_string(style_.font.c_str()));
  pango_font_description_set_absolute_size(font.get(), fontPixels * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  // A paragraph in a right-to-left script mirrors the alignment, as a
  // reader of it expects.
  pango_layout_set_auto_dir(layout.get(), TRUE);
  static constexpr PangoAlignment kAlign[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT};
  pango_layout_set_alignment(layout.get(), kAlign[column(style_.position)]);
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  // The block is as wide as its widest line (lines align within it, a
  // right-to-left one from the right), and wraps at the frame's width.
  PangoRectangle ink{};
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
  const int blockWidth = std::clamp(logical.width, 1, layoutWidth);
  pango_layout_set_width(layout.get(), blockWidth * PANGO_SCALE);
  pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
  const int textHeight = std::max(logical.height, ink.y + ink.height);

  // Cropped to what was drawn afterwards.
  const int width = blockWidth + 2 * pad;
  const int height = textHeight + 2 * pad;
  const Surface shadow = imageSurface(width, height);
  {
    const Cairo cr(cairo_create(shadow.get()));
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_move_to(cr.get(), pad + offset, pad + offset);
    pango_cairo_update_layout(cr.get(), layout.get());
    pango_cairo_show_layout(cr.get(), layout.get());
  }
  cairo_surface_flush(shadow.get());
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  {
    const unsigned char* data = cairo_image_surface_get_data(shadow.get());
    const int stride = cairo_image_surface_get_stride(shadow.get());
    for (int y = 0; y < height; ++y) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) alpha[pixelIndex(x, y, width)] = static_cast<std::uint8_t>(line[x] >> 24);
    }
  }
  blurAlpha(alpha, width, height, soft);

  const Surface drawn = imageSurface(width, height);
  {
    unsigned char* data = cairo_image_surface_get_data(drawn.get());
    const int stride = cairo_image_surface_get_stride(drawn.get());
    // The shadow at 75 %: dark enough under white on a white picture.
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x)
        line[x] = static_cast<std::uint32_t>(alpha[pixelIndex(x, y, width)] * 3 / 4) << 24;
    }
    cairo_surface_mark_dirty(drawn.get());
    const Cairo cr(cairo_create(drawn.get()));
    cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
    cairo_move_to(cr.get(), pad, pad);
    pango_cairo_update_layout(cr.get(), layout.get());
    pango_cairo_show_layout(cr.get(), layout.get());
  }
  cairo_surface_flush(drawn.get());

  // Where the drawn box lies in the frame, then only the part of it that
  // was drawn on and lies inside the frame.
  const int left = column(style_.position) == 0   ? margin - pad
                   : column(style_.position) == 1 ? (frameWidth_ - blockWidth) / 2 - pad
                                                  : frameWidth_ - margin - blockWidth - pad;
  const int top = row(style_.position) == 0   ? margin - pad
                  : row(style_.position) == 1 ? (frameHeight_ - height) / 2
                                              : frameHeight_ - margin - textHeight - pad;
  const unsigned char* data = cairo_image_surface_get_data(drawn.get());
  const int stride = cairo_image_surface_get_stride(drawn.get());
  const auto at = [&](int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
  };
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = std::max(0, -top); y < std::min(height, frameHeight_ - top); ++y) {
    for (int x = std::max(0, -left); x < std::min(width, frameWidth_ - left); ++x) {
      if ((at(x, y) >> 24) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return;
  box_ = {left + x0, top + y0, x1 - x0 + 1, y1 - y0 + 1};
  pixels_.resize(static_cast<std::size_t>(box_.width) * static_cast<std::size_t>(box_.height));
  for (int y = 0; y < box_.height; ++y)
    for (int x = 0; x < box_.width; ++x) pixels_[pixelIndex(x, y, box_.width)] = at(x0 + x, y0 + y);
}

void TextLayer::drawOver(std::uint32_t* frame, int pitch) const
{
  for (int y = 0; y < box_.height; ++y) {
    std::uint32_t* out = frame + static_cast<std::ptrdiff_t>(box_.y + y) * pitch + box_.x;
    const std::uint32_t* in = pixels_.data() + pixelIndex(0, y, box_.width);
    for (int x = 0; x < box_.width; ++x) out[x] = blendOver(out[x], in[x]);
  }
}

}  // namespace trevo
