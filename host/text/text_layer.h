// Text over the frame: laid out and drawn once per change with Pango and
// Cairo (shaping, fallback fonts, right-to-left scripts, colour emoji where
// the font has them), white and anti-aliased with a soft shadow so that it
// reads on any picture, and blended over each frame inside its box only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/messages.h"

namespace trevo {

// The nine places in the frame.
enum class TextPosition { TopLeft, Top, TopRight, Left, Centre, Right, BottomLeft, Bottom, BottomRight };

// "top-left", "top", "top-right", "left", "center", "right", "bottom-left",
// "bottom", "bottom-right" (also "top-center", "center-left", "centre", ...);
// none for anything else.
std::optional<TextPosition> parseTextPosition(const std::string& name);

struct TextStyle {
  std::string font = "Sans Bold";  // a fontconfig / Pango font name, without a size
  double size = 0.05;              // the font's size as a share of the frame's shorter side
  TextPosition position = TextPosition::BottomLeft;
};

// Where the text lies in the frame; empty (0 x 0) when there is none.
struct TextBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class TextLayer {
 public:
  // For frames of width x height. Throws Error when the text stack fails.
  // warn hears, once each, of a font that is not installed (another is
  // used) and of a text that does not fit the frame.
  TextLayer(int frameWidth, int frameHeight, TextStyle style, MessageSink warn = {});

  // Lays out and draws text (UTF-8, lines apart by \n) if it differs from
  // the text drawn last; "" shows nothing. Lines wider than the frame wrap;
  // what is taller than the frame is cut, its last line ending in "...".
  // Bytes that are not UTF-8 show as U+FFFD.
  void setText(const std::string& text);
  // The last text set did not fit, and was cut.
  bool cut() const noexcept { return cut_; }

  // The part of the frame that the text's place, margins and wrapping are
  // measured in (the picture's own, when it does not fill the frame); the
  // whole frame until set. The text is drawn again when it changes.
  void setArea(TextBox area);
  const std::string& text() const noexcept { return text_; }

  // The box that holds every pixel the text and its shadow touch, inside
  // the frame.
  const TextBox& box() const noexcept { return box_; }
  // The drawn text, box().width x box().height words 0xAARRGGBB with the
  // colour premultiplied by the alpha (Cairo's ARGB32).
  const std::vector<std::uint32_t>& pixels() const noexcept { return pixels_; }

  // Blends the text over a frame of the layer's size (words 0x00RRGGBB,
  // pitch words apart), touching the box's pixels only.
  void drawOver(std::uint32_t* frame, int pitch) const;

 private:
  int frameWidth_;
  int frameHeight_;
  TextStyle style_;
  MessageSink warn_;
  TextBox area_;
  bool cut_ = false;
  bool warnedCut_ = false;
  std::string text_;
  TextBox box_;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace trevo
