// The layers in-process: the three fits on a square and a wide picture, the
// text template, and the text layer (drawn inside its box only, in its
// place, right-to-left lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/layers/frame_layers.h"
#include "host/media/pixel_index.h"
#include "host/picture/fit.h"
#include "host/picture/tint_colour.h"
#include "host/pixels/light_tint.h"
#include "host/text/text_layer.h"
#include "host/text/text_template.h"

namespace {

using trevo::Fit;
using trevo::Still;

// Four quadrants of their own colour, so that where each lands shows the fit.
Still quadrants(int width, int height)
{
  Still s;
  s.width = width;
  s.height = height;
  const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) s.pixels.push_back(colours[(y >= height / 2) * 2 + (x >= width / 2)]);
  return s;
}

int brightness(std::uint32_t p)
{
  return static_cast<int>((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF));
}

TEST(Fits, FillCropAndLetterboxSquareAndWidePictures)
{
  struct Case {
    const char* label;
    int pictureWidth, pictureHeight;
    int frameWidth, frameHeight;
    Fit fit;
    int barLeft, barTop;          // the uncovered margin each side; -1: not black (blurred)
    int shownWidth, shownHeight;  // of the picture in the frame
  };
  const Case cases[] = {
      {"square on wide, cover", 40, 40, 64, 36, Fit::Cover, 0, 0, 64, 36},
      {"square on wide, contain", 40, 40, 64, 36, Fit::Contain, 14, 0, 36, 36},
      {"square on wide, blur", 40, 40, 64, 36, Fit::Blur, -1, 0, 36, 36},
      {"square on tall, contain", 40, 40, 36, 64, Fit::Contain, 0, 14, 36, 36},
      {"wide on tall, cover", 80, 20, 36, 64, Fit::Cover, 0, 0, 36, 64},
      {"wide on tall, contain", 80, 20, 36, 64, Fit::Contain, 0, 27, 36, 9},
      {"wide on square, blur", 80, 20, 48, 48, Fit::Blur, 0, -1, 48, 12},
  };
  for (const Case& c : cases) {
    const Still picture = quadrants(c.pictureWidth, c.pictureHeight);
    const Still out = trevo::fitToFrame(picture, c.frameWidth, c.frameHeight, c.fit);
    ASSERT_EQ(out.width, c.frameWidth) << c.label;
    ASSERT_EQ(out.height, c.frameHeight) << c.label;
    // The picture's centre stays at the frame's centre, its four colours
    // about it (red top left, white bottom right), half way to its edges.
    const int cx = c.frameWidth / 2, cy = c.frameHeight / 2;
    const std::uint32_t topLeft = out.at(cx - c.shownWidth / 4, cy - c.shownHeight / 4);
    const std::uint32_t bottomRight = out.at(cx + c.shownWidth / 4, cy + c.shownHeight / 4);
    EXPECT_TRUE((topLeft >> 16) > 230 && (topLeft & 0xFFFF) < 0x2020) << c.label << std::hex << " " << topLeft;
    EXPECT_GT(brightness(bottomRight), 700) << c.label;
    if (c.fit == Fit::Cover) {
      // Filled: the corners are the quadrants' own colours.
      EXPECT_EQ(out.at(0, 0), 0xFF0000u) << c.label;
      EXPECT_EQ(out.at(c.frameWidth - 1, c.frameHeight - 1), 0xFFFFFFu) << c.label;
      continue;
    }
    const bool sideBars = c.barLeft != 0;
    const int bar = sideBars ? c.barLeft : c.barTop;
    if (bar > 0) {
      // Black up to the bar's edge, the picture from there on.
      const auto at = [&](int i) { return sideBars ? out.at(i, cy) : out.at(cx, i); };
      EXPECT_EQ(at(bar - 1), 0u) << c.label;
      EXPECT_NE(at(bar + 1), 0u) << c.label;
    } else {
      // Blurred and darkened behind: not black, dimmer than the picture,
      // and without the quadrants' hard edge.
      const std::uint32_t behind = sideBars ? out.at(2, cy) : out.at(cx, 2);
      EXPECT_GT(brightness(behind), 0) << c.label;
      EXPECT_LT(brightness(behind), 255) << c.label;
    }
  }
  // The blurred backdrop keeps a pale picture's colour: darker than it, and
  // more saturated, not a grey of it.
  const Still pastel{8, 8, std::vector<std::uint32_t>(64, 0xF4C2C2u)};
  const Still backdrop = trevo::blurredBackdrop(pastel, 64, 36);
  const auto saturation = [](std::uint32_t p) {
    const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF), b = static_cast<int>(p & 0xFF);
    const int most = std::max({r, g, b});
    return most == 0 ? 0.0 : static_cast<double>(most - std::min({r, g, b})) / most;
  };
  EXPECT_LT(brightness(backdrop.at(32, 18)), brightness(pastel.at(0, 0)));
  EXPECT_GT(saturation(backdrop.at(32, 18)), 1.25 * saturation(pastel.at(0, 0))) << std::hex << backdrop.at(32, 18);
  // Dim scales every channel.
  const Still dimmed = trevo::fitToFrame(quadrants(8, 8), 8, 8, Fit::Cover, 0.5);
  EXPECT_EQ(dimmed.at(7, 7), 0x808080u);
}

TEST(TextTemplate, FillsFromTagsAndCollapsesEmptyLines)
{
  const trevo::Tags tags{{"artist", "Ana Lua"}, {"TITLE", "Night Drive"}, {"date", "1999"}, {"album", ""}};
  struct Case {
    const char* text;
    const char* filled;
  };
  const Case cases[] = {
      {"{artist} – {title}", "Ana Lua – Night Drive"},
      {"{Artist}\\n{title}", "Ana Lua\nNight Drive"},
      {"{title}\\n{album} ({track})\\n{date}", "Night Drive\n1999"},  // album empty, track missing
      {"{genre} – {title}", "– Night Drive"},                         // a missing tag leaves its place empty
      {"Now: {{title}} {title}", "Now: {title} Night Drive"},
      {"  {track}  ", ""},
      {"plain\n\n text ", "plain\ntext"},
      {"{unclosed", "{unclosed"},
      {"C:\\\\new", "C:\\new"},  // \\ is a backslash, so \\n no new line
  };
  for (const Case& c : cases) EXPECT_EQ(trevo::fillTemplate(c.text, tags), c.filled) << c.text;
}

// What in a template is likely a mistake: one line for any brace without
// its partner, one for each placeholder that names no tag.
TEST(TextTemplate, WarnsOfLoneBracesAndUnknownPlaceholders)
{
  const trevo::Tags tags{{"artist", "Ana Lua"}, {"mood", "calm"}};
  struct Case {
    const char* text;
    std::vector<std::string> says;  // a word of each warning, in order
  };
  const Case cases[] = {
      {"{artist} – {title} {Mood} {{x}} \\\\", {}},  // copied tags, the input's own, escapes
      {"{artst} – {title}", {"{artst}"}},           {"{artist", {"brace"}},      {"artist}", {"brace"}},
      {"{ar{tist}", {"brace", "{tist}"}},           {"{a} {b}", {"{a}", "{b}"}},
  };
  for (const Case& c : cases) {
    const auto warnings = trevo::templateWarnings(c.text, tags);
    ASSERT_EQ(warnings.size(), c.says.size()) << c.text;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find(c.says[i]), std::string::npos) << warnings[i];
      EXPECT_NE(warnings[i].find("--text"), std::string::npos) << warnings[i];
    }
  }
}

// Text past what a frame holds is cut to the frame before Cairo's and
// Pango's limits: the box stays inside the frame, the lines that fit are
// drawn (not one clipped glyph), and cut() says so.
TEST(TextLayer, MoreThanTheFrameHoldsIsCutToIt)
{
  std::string manyLines;
  for (int i = 0; i < 500; ++i) manyLines += "line " + std::to_string(i) + "\n";
  const std::string longLine(20000, 'x');
  struct Case {
    const char* label;
    const std::string& text;
    double size;
    int leastWidth;  // a long line wraps across the frame, not to one glyph
  };
  const Case cases[] = {{"500 lines", manyLines, 0.05, 100},
                        {"long line 0.1", longLine, 0.1, 1200},
                        {"long line 0.25", longLine, 0.25, 1200},
                        {"long line 0.3", longLine, 0.3, 1200},
                        {"long line 0.5", longLine, 0.5, 1200}};
  for (const Case& c : cases) {
    trevo::TextLayer layer(1920, 1080, {"DejaVu Sans Bold", c.size, trevo::TextPosition::BottomLeft});
    layer.setText(c.text);
    EXPECT_TRUE(layer.cut()) << c.label;
    const trevo::TextBox& box = layer.box();
    EXPECT_GE(box.x, 0) << c.label;
    EXPECT_GE(box.y, 0) << c.label;
    EXPECT_LE(box.y + box.height, 1080) << c.label;
    EXPECT_GT(box.height, 1080 / 3) << c.label;  // more than one line of it at any size
    EXPECT_GT(box.width, c.leastWidth) << c.label;
  }
  trevo::TextLayer layer(1920, 1080, {"DejaVu Sans Bold", 0.05, trevo::TextPosition::BottomLeft});
  layer.setText("one line");
  EXPECT_FALSE(layer.cut());
}

// Bytes that are not UTF-8 are drawn as U+FFFD, as valid text would be.
TEST(TextLayer, BytesThatAreNotUtf8ShowAsReplacements)
{
  trevo::TextLayer bad(320, 180, {"DejaVu Sans", 0.1, trevo::TextPosition::TopLeft});
  trevo::TextLayer good(320, 180, {"DejaVu Sans", 0.1, trevo::TextPosition::TopLeft});
  bad.setText("ok \xFF\xFE end");
  good.setText("ok \xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_EQ(bad.pixels(), good.pixels());
  EXPECT_FALSE(bad.pixels().empty());
}

// The size is a share of the shorter side: the same one-line text is as
// tall on a vertical frame as on the landscape one of the same sides.
TEST(TextLayer, IsSizedByTheShorterSide)
{
  trevo::TextLayer wide(1920, 1080, {"DejaVu Sans Bold", 0.05, trevo::TextPosition::BottomLeft});
  trevo::TextLayer tall(1080, 1920, {"DejaVu Sans Bold", 0.05, trevo::TextPosition::BottomLeft});
  wide.setText("Ana Lua");
  tall.setText("Ana Lua");
  EXPECT_EQ(tall.box().height, wide.box().height);
  EXPECT_EQ(tall.box().width, wide.box().width);
}

// A font that is not installed is said once; one that is, or a generic
// name, is not.
TEST(TextLayer, SaysWhenTheFontIsNotInstalled)
{
  for (const auto& [font, warned] : {std::pair{"No Such Font Bold", true},
                                     {"DejaVu Serif Italic", false},
                                     {"Sans Bold", false},
                                     {"Nope, DejaVu Sans", false}}) {
    std::vector<std::string> lines;
    trevo::TextLayer layer(320, 180, {font, 0.1, trevo::TextPosition::TopLeft},
                           [&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), warned ? 1u : 0u) << font;
    if (warned) {
      EXPECT_NE(lines[0].find(font), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("DejaVu"), std::string::npos) << lines[0];
    }
  }
}

// The tint recolours the light and keeps its brightness: its brightest
// channel is the module's, its white part stays white, black stays black.
TEST(LightTint, KeepsTheBrightnessAndTheWhite)
{
  struct Case {
    std::uint32_t light, tint, tinted;
  };
  const Case cases[] = {
      {0xFFFFFF, 0x3080FF, 0xFFFFFF}, {0x000000, 0x3080FF, 0x000000}, {0xC80000, 0x3080FF, 0x2664C8},
      {0x80FF80, 0xFF0000, 0xFF8080}, {0x102030, 0x00FF00, 0x103010},
  };
  for (const Case& c : cases) EXPECT_EQ(trevo::tintedPixel(c.light, c.tint), c.tinted) << std::hex << c.light;
  std::mt19937 random(3);
  for (int i = 0; i < 10000; ++i) {
    const std::uint32_t light = random() & 0xFFFFFFu;
    const std::uint32_t tint = (random() & 0xFFFFFFu) | 0x010000u;
    const std::uint32_t out = trevo::tintedPixel(light, tint);
    const auto most = [](std::uint32_t p) { return std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}); };
    const auto least = [](std::uint32_t p) { return std::min({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}); };
    ASSERT_EQ(most(out), most(light)) << std::hex << light << " " << tint;
    ASSERT_GE(least(out), least(light)) << std::hex << light << " " << tint;
  }
  // Through the layers: a tint alone gives the tinted light, every pixel.
  trevo::LayerOptions options;
  options.tint = 0x3080FF;
  trevo::FrameLayers layers(options, 32, 8, std::nullopt);
  std::vector<std::uint32_t> light(32 * 8);
  for (auto& p : light) p = random() & 0xFFFFFFu;
  const std::uint32_t* out = layers.compose(light.data(), 32);
  for (std::size_t i = 0; i < light.size(); ++i) ASSERT_EQ(out[i], trevo::tintedPixel(light[i], 0x3080FF)) << i;
}

// The picture's dominant colour is its colour, not its greys.
TEST(LightTint, TakesThePicturesColourNotItsGreys)
{
  Still picture{4, 2, {0xD02020, 0xD02020, 0x808080, 0x808080, 0x202020, 0xF0F0F0, 0x808080, 0x101010}};
  const std::uint32_t colour = trevo::dominantColour(picture);
  EXPECT_EQ(colour >> 16, 0xFFu) << std::hex << colour;
  EXPECT_LT(colour & 0xFFFF, 0x4040u) << std::hex << colour;
  EXPECT_EQ(trevo::dominantColour(Still{2, 1, {0x808080, 0xFFFFFF}}), 0xFFFFFFu);
}

// A frame of noise: the text must leave every pixel outside its box as it was.
std::vector<std::uint32_t> noise(int width, int height)
{
  std::mt19937 random(7);
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (auto& p : frame) p = random() & 0xFFFFFFu;
  return frame;
}

TEST(TextLayer, DrawsOnlyInsideItsBoxInEachOfTheNinePlaces)
{
  constexpr int kWidth = 320, kHeight = 180;
  const char* names[] = {"top-left", "top",         "top-right", "left",        "center",
                         "right",    "bottom-left", "bottom",    "bottom-right"};
  for (int i = 0; i < 9; ++i) {
    const auto position = trevo::parseTextPosition(names[i]);
    ASSERT_TRUE(position) << names[i];
    // DejaVu Sans Bold (the tests' fonts) at 18 px sets this line in about 90
    // pixels, well inside a third of the frame's width, so a box in the wrong
    // place shows in its centre.
    trevo::TextLayer layer(kWidth, kHeight, {"DejaVu Sans Bold", 0.1, *position});
    layer.setText("Ana Lua");
    ASSERT_LT(layer.box().width, kWidth / 3) << "the line no longer fits a third: choose a shorter one";
    const trevo::TextBox& box = layer.box();
    ASSERT_GT(box.width, 0) << names[i];
    EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.x + box.width <= kWidth && box.y + box.height <= kHeight) << names[i];
    // The box's centre lies in the third of the frame its name says.
    const int column = (box.x + box.width / 2) * 3 / kWidth;
    const int row = (box.y + box.height / 2) * 3 / kHeight;
    EXPECT_EQ(row * 3 + column, i) << names[i];

    const std::vector<std::uint32_t> before = noise(kWidth, kHeight);
    std::vector<std::uint32_t> frame = before;
    layer.drawOver(frame.data(), kWidth);
    std::size_t changed = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
        const std::size_t at = trevo::pixelIndex(x, y, kWidth);
        if (!inside) {
          ASSERT_EQ(frame[at], before[at]) << names[i] << " at " << x << "," << y;
        }
        changed += frame[at] != before[at];
      }
    }
    EXPECT_GT(changed, 100u) << names[i];
  }
  EXPECT_FALSE(trevo::parseTextPosition("middle"));
}

TEST(TextLayer, DrawsAgainOnlyWhenTheWordsChangeAndNothingForNone)
{
  trevo::TextLayer layer(200, 100, {});
  layer.setText("One");
  const auto first = layer.pixels();
  layer.setText("One");
  EXPECT_EQ(layer.pixels(), first);
  layer.setText("Two, longer");
  EXPECT_NE(layer.pixels(), first);
  layer.setText("");
  EXPECT_EQ(layer.box().width, 0);
  std::vector<std::uint32_t> frame(200 * 100, 0x123456);
  layer.drawOver(frame.data(), 200);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint32_t p) { return p == 0x123456; }));
}

// The columns that hold white (text) pixels in the rows of one line.
std::pair<int, int> inkColumns(const trevo::TextLayer& layer, int fromRow, int toRow)
{
  const trevo::TextBox& box = layer.box();
  int first = box.width, last = -1;
  for (int y = fromRow; y < toRow; ++y) {
    for (int x = 0; x < box.width; ++x) {
      const std::uint32_t p = layer.pixels()[trevo::pixelIndex(x, y, box.width)];
      if ((p >> 24) > 200 && (p & 0xFF) > 200) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

// A Hebrew line set at the left is a right-to-left paragraph: it lines up on
// the right, where a Latin line above it lines up on the left.
TEST(TextLayer, RightToLeftLinesAlignFromTheRight)
{
  trevo::TextLayer layer(480, 270, {"DejaVu Sans", 0.08, trevo::TextPosition::TopLeft});
  layer.setText("A long Latin line of words\nשלום");
  const int half = layer.box().height / 2;
  const auto [latinFirst, latinLast] = inkColumns(layer, 0, half);
  const auto [hebrewFirst, hebrewLast] = inkColumns(layer, half, layer.box().height);
  ASSERT_GE(hebrewLast, 0) << "no Hebrew glyphs drawn";
  EXPECT_LT(latinFirst, hebrewFirst - 50);
  EXPECT_NEAR(hebrewLast, latinLast, 0.25 * (latinLast - latinFirst));
}

}  // namespace
