// The picture and text options' command-line side.
#include "host/trevo/layer_arguments.h"

#include <system_error>
#include <tuple>

#include "host/common/error.h"
#include "host/common/option_values.h"
#include "host/picture/tint_colour.h"

namespace trevo {

void addLayerOptions(CLI::App& command, LayerArguments& a)
{
  command
      .add_option("--background", a.background,
                  "under the light: black (clear every frame), cover (INPUT's own\n"
                  "picture) or an image file (PNG, JPEG, WebP, ...)")
      ->type_name("black|cover|IMAGE")
      ->capture_default_str();
  command
      .add_option("--background-fit", a.fit,
                  "cover: fill the frame, cropped; contain: all of it, on black;\n"
                  "blur: all of it, over a blurred, darkened copy filling the frame")
      ->type_name("FIT")
      ->capture_default_str();
  command.add_option("--background-dim", a.dim, "the picture's brightness, 0 to 1 (1: as it is)")
      ->type_name("F")
      ->capture_default_str();
  command
      .add_option("--blend", a.blend,
                  "the light over the picture: shade (the picture darkened softly under\n"
                  "the light, so that it shows as on black) or add (the picture plus the\n"
                  "light); default shade, or add with --background-dim")
      ->type_name("shade|add");
  command
      .add_option("--tint", a.tint,
                  "a colour for the light, #RRGGBB, or cover: the picture's own; the\n"
                  "light keeps its brightness, white stays white (default: none)")
      ->type_name("COLOR|cover");
  command
      .add_option("--text", a.text,
                  "text over the frame from INPUT's tags: {artist}, {title}, {album},\n"
                  "{track}, {date} (e.g. \"{artist} - {title}\"); \\n starts a line, \\\\ is a\nbackslash")
      ->type_name("TEMPLATE");
  command
      .add_option("--text-position", a.textPosition,
                  "top-left, top, top-right, left, center, right, bottom-left, bottom\nor bottom-right")
      ->type_name("WHERE")
      ->capture_default_str();
  command.add_option("--text-size", a.textSize, "the font's size as a share of the frame's shorter side")
      ->type_name("F")
      ->capture_default_str();
  command.add_option("--font", a.font, "the font, by its fontconfig name (\"DejaVu Serif Italic\", ...)")
      ->type_name("NAME")
      ->capture_default_str();
}

std::vector<std::string> layerNotes(const LayerArguments& a)
{
  const LayerArguments plain;
  std::vector<std::string> notes;
  if (a.text.empty()) {
    for (const auto& [option, value, given] : {std::tuple{"--font", &plain.font, &a.font},
                                               {"--text-position", &plain.textPosition, &a.textPosition},
                                               {"--text-size", &plain.textSize, &a.textSize}}) {
      if (*given != *value) notes.push_back(std::string(option) + " has no effect without --text");
    }
  }
  if (a.background == plain.background) {
    for (const auto& [option, value, given] : {std::tuple{"--background-fit", &plain.fit, &a.fit},
                                               {"--background-dim", &plain.dim, &a.dim},
                                               {"--blend", &plain.blend, &a.blend}}) {
      if (*given != *value) notes.push_back(std::string(option) + " has no effect without --background");
    }
  }
  return notes;
}

LayerOptions parseLayers(const LayerArguments& a)
{
  LayerOptions layers;
  if (a.background == "cover") {
    layers.background = BackgroundKind::Cover;
  } else if (a.background != "black") {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(a.background, ec)) {
      throw UsageError("--background \"" + a.background + "\": no such picture file (black, cover or an image file)");
    }
    layers.background = BackgroundKind::Image;
    layers.image = a.background;
  }
  const auto fit = parseFit(a.fit);
  if (!fit) throw UsageError("--background-fit \"" + a.fit + "\": cover, contain or blur");
  layers.fit = *fit;
  layers.dim = parseNumber("--background-dim", a.dim);
  // A dim of the user's own makes room for the light already: the plain
  // sum, unless --blend says otherwise.
  const LayerArguments plain;
  if (a.blend == "shade" || (a.blend.empty() && a.dim == plain.dim)) {
    layers.blend = LightBlend::Shade;
  } else if (a.blend == "add" || a.blend.empty()) {
    layers.blend = LightBlend::Add;
  } else {
    throw UsageError("--blend \"" + a.blend + "\": shade or add");
  }
  if (a.tint == "cover") {
    if (layers.background == BackgroundKind::Black)
      throw UsageError("--tint cover takes the picture's colour: give --background cover or an image too");
    layers.tintFromPicture = true;
  } else if (!a.tint.empty()) {
    layers.tint = parseColour(a.tint);
    if (!layers.tint) throw UsageError("--tint \"" + a.tint + "\": a colour #RRGGBB (not black), or cover");
  }
  layers.text = a.text;
  const auto position = parseTextPosition(a.textPosition);
  if (!position) {
    throw UsageError("--text-position \"" + a.textPosition +
                     "\": top-left, top, top-right, left, center, right, bottom-left, bottom or bottom-right");
  }
  layers.textStyle.position = *position;
  layers.textStyle.size = parseNumber("--text-size", a.textSize);
  if (a.font.empty()) throw UsageError("--font \"\": an empty font name");
  layers.textStyle.font = a.font;
  checkLayers(layers);
  return layers;
}

}  // namespace trevo
