// The text layer with Pango and Cairo.
#include "host/text/text_layer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/common/error.h"
#include "host/media/pixel_index.h"
#include "host/pixels/blend_over.h"
#include "host/pixels/box_pass.h"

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
// each way, nothing beyond the surface: the shadow's soft edge.
void blurAlpha(std::vector<std::uint8_t>& alpha, int width, int height, int radius)
{
  std::vector<std::uint8_t> line;
  for (int k = 0; k < 3; ++k) {
    boxPass(alpha.data(), {height, width, 1, width}, radius, BoxEdge::Zero, line);
    boxPass(alpha.data(), {width, height, width, 1}, radius, BoxEdge::Zero, line);
  }
}

// Names that fontconfig resolves to whatever the system prefers.
bool genericFamily(const std::string& family)
{
  static const char* const kGeneric[] = {"sans",      "sans-serif", "serif",   "monospace", "mono",
                                         "system-ui", "cursive",    "fantasy", "emoji",     "math"};
  return std::any_of(std::begin(kGeneric), std::end(kGeneric),
                     [&](const char* g) { return g_ascii_strcasecmp(g, family.c_str()) == 0; });
}

// The family drawn instead when none of the families font names is
// installed; none when one is, or only generic names are given.
std::optional<std::string> fontInsteadOf(const std::string& font)
{
  const std::unique_ptr<PangoFontDescription, FontDeleter> wanted(pango_font_description_from_string(font.c_str()));
  const char* families = pango_font_description_get_family(wanted.get());
  if (families == nullptr) return std::nullopt;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  const std::unique_ptr<PangoContext, GObjectDeleter> context(pango_font_map_create_context(map));
  const std::unique_ptr<PangoFont, GObjectDeleter> loaded(pango_font_map_load_font(map, context.get(), wanted.get()));
  if (!loaded) return std::nullopt;
  const std::unique_ptr<PangoFontDescription, FontDeleter> got(pango_font_describe(loaded.get()));
  const char* gotFamily = pango_font_description_get_family(got.get());
  if (gotFamily == nullptr) return std::nullopt;
  gchar** names = g_strsplit(families, ",", -1);
  bool found = false;
  bool onlyGeneric = true;
  for (gchar** n = names; *n != nullptr; ++n) {
    const std::string name = g_strstrip(*n);
    if (name.empty()) continue;
    if (genericFamily(name)) continue;
    onlyGeneric = false;
    if (g_ascii_strcasecmp(name.c_str(), gotFamily) == 0) found = true;
  }
  g_strfreev(names);
  if (found || onlyGeneric) return std::nullopt;
  return std::string(gotFamily);
}

// Valid UTF-8, bad bytes as U+FFFD: Pango would print a warning of its own
// for them, and show nothing.
std::string validUtf8(const std::string& text)
{
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// More characters than a box of width x height pixels can show at a font of
// fontPixels, even of the narrowest glyphs: the text is cut here before
// Pango shapes it, as it shapes a whole paragraph before wrapping it and a
// long enough one passes what its units hold (2^31 / 1024 pixels).
std::size_t mostCharacters(int width, int height, double fontPixels)
{
  const double across = width / (0.15 * fontPixels) + 2;
  const double down = height / (0.8 * fontPixels) + 2;
  return static_cast<std::size_t>(std::min(across * down, 1e6));
}

// The first n characters of valid UTF-8 text.
std::string utf8Prefix(const std::string& text, std::size_t n)
{
  if (static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) <= n) return text;
  const char* end = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(n));
  return text.substr(0, static_cast<std::size_t>(end - text.data()));
}

// The bytes of text up to the end of the last line of layout that ends
// within height pixels; all of it when it all does.
std::size_t fittingBytes(PangoLayout* layout, const std::string& text, int height)
{
  std::size_t end = 0;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle line{};
    pango_layout_iter_get_line_extents(iter, nullptr, &line);
    if (PANGO_PIXELS_CEIL(line.y + line.height) > height) break;
    const PangoLayoutLine* l = pango_layout_iter_get_line_readonly(iter);
    end = static_cast<std::size_t>(l->start_index + l->length);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return std::min(end, text.size());
}

// Keeps the lines of layout that fit in height pixels, the last of them
// ending in an ellipsis when any were left out. True when it cut.
bool cutToHeight(PangoLayout* layout, const std::string& text, int height)
{
  std::size_t keep = fittingBytes(layout, text, height);
  if (keep >= text.size()) return false;
  // The ellipsis may wrap the last line kept: then a little less of it.
  for (int tries = 0; tries < 64; ++tries) {
    std::string cut = text.substr(0, keep);
    while (!cut.empty() && (cut.back() == '\n' || cut.back() == ' ')) cut.pop_back();
    cut += "\u2026";
    pango_layout_set_text(layout, cut.c_str(), static_cast<int>(cut.size()));
    if (fittingBytes(layout, cut, height) >= cut.size() || keep == 0) return true;
    // Back by one character.
    do {
      --keep;
    } while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0u) == 0x80u);
  }
  return true;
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

TextLayer::TextLayer(int frameWidth, int frameHeight, TextStyle style, MessageSink warn)
    : frameWidth_(frameWidth),
      frameHeight_(frameHeight),
      style_(std::move(style)),
      warn_(std::move(warn)),
      area_{0, 0, frameWidth, frameHeight}
{
  if (!warn_) return;
  if (const auto used = fontInsteadOf(style_.font)) {
    warn_("--font \"" + style_.font + "\": no such font is installed; the text is drawn in \"" + *used + "\"");
  }
}

void TextLayer::setArea(TextBox area)
{
  area.x = std::clamp(area.x, 0, frameWidth_ - 1);
  area.y = std::clamp(area.y, 0, frameHeight_ - 1);
  area.width = std::clamp(area.width, 1, frameWidth_ - area.x);
  area.height = std::clamp(area.height, 1, frameHeight_ - area.y);
  if (area.x == area_.x && area.y == area_.y && area.width == area_.width && area.height == area_.height) return;
  area_ = area;
  const std::string text = text_;
  text_.clear();
  pixels_.clear();
  setText(text);
}

void TextLayer::setText(const std::string& text)
{
  if (text == text_ && (!pixels_.empty() || text.empty())) return;
  text_ = text;
  box_ = {};
  pixels_.clear();
  cut_ = false;
  if (text.empty()) return;
  // By the shorter side, so that a vertical frame's text is no larger
  // than a landscape one's of the same width.
  const double fontPixels = std::max(1.0, style_.size * std::min(frameWidth_, frameHeight_));
  const std::string valid = validUtf8(text);
  const std::string shown = utf8Prefix(valid, mostCharacters(frameWidth_, frameHeight_, fontPixels));
  cut_ = shown.size() < valid.size();

  const int margin = static_cast<int>(std::lround(0.04 * std::min(frameWidth_, frameHeight_)));
  const int offset = std::max(1, static_cast<int>(std::lround(fontPixels / 16)));  // the shadow's fall
  const int soft = std::max(1, static_cast<int>(std::lround(fontPixels / 14)));    // its blur radius
  const int pad = offset + 3 * soft;
  const int layoutWidth = std::max(1, area_.width - 2 * margin);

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
  pango_layout_set_text(layout.get(), shown.c_str(), static_cast<int>(shown.size()));
  // Wrapped at the frame's width and cut at its height before anything is
  // measured: a line measured unwrapped can pass what Pango's units hold.
  pango_layout_set_width(layout.get(), layoutWidth * PANGO_SCALE);
  cut_ = cutToHeight(layout.get(), shown, std::max(1, area_.height - 2 * margin)) || cut_;
  // The block is as wide as its widest line (lines align within it, a
  // right-to-left one from the right).
  int widest = 1;
  for (GSList* l = pango_layout_get_lines_readonly(layout.get()); l != nullptr; l = l->next) {
    PangoRectangle line{};
    pango_layout_line_get_pixel_extents(static_cast<PangoLayoutLine*>(l->data), nullptr, &line);
    widest = std::max(widest, line.width);
  }
  const int blockWidth = std::clamp(widest, 1, layoutWidth);
  pango_layout_set_width(layout.get(), blockWidth * PANGO_SCALE);
  PangoRectangle ink{};
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
  const int textHeight = std::max(logical.height, ink.y + ink.height);
  if (cut_ && !warnedCut_ && warn_) {
    warnedCut_ = true;
    warn_("--text: the text is larger than the frame and is cut short (fewer lines, or a smaller --text-size)");
  }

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
  const int left = area_.x + (column(style_.position) == 0   ? margin - pad
                              : column(style_.position) == 1 ? (area_.width - blockWidth) / 2 - pad
                                                             : area_.width - margin - blockWidth - pad);
  const int top = area_.y + (row(style_.position) == 0   ? margin - pad
                             : row(style_.position) == 1 ? (area_.height - height) / 2
                                                         : area_.height - margin - textHeight - pad);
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
    blendOverRow(out, in, static_cast<std::size_t>(box_.width));
  }
}

}  // namespace trevo
