// What a host shows besides the module's light: a picture under it and a
// text over it. The module draws into a light buffer of its own (cleared
// or faded as usual, so trails fade the light and never the picture); each
// frame is then the light over the picture, with room made for it under
// the light (or the picture plus the light, by the module's own add), and
// the text blended over that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/messages.h"
#include "host/media/sound_format.h"
#include "host/picture/fit.h"
#include "host/picture/still.h"
#include "host/pixels/light_shade.h"
#include "host/text/text_layer.h"

namespace trevo {

enum class BackgroundKind {
  Black,  // nothing under the light
  Cover,  // the input's attached picture
  Image,  // a picture file
};

// How the light goes over a picture.
enum class LightBlend {
  Shade,  // the picture darkened softly under and around the light (light_shade.h)
  Add,    // the picture plus the light, channel by channel (light_add.h)
};

struct LayerOptions {
  BackgroundKind background = BackgroundKind::Black;
  std::filesystem::path image;  // for Image
  Fit fit = Fit::Cover;
  double dim = 1;  // 0 to 1: what the picture's channels are multiplied by
  LightBlend blend = LightBlend::Shade;
  // A colour for the light that keeps its brightness (light_tint.h); none:
  // the module's own colours.
  std::optional<std::uint32_t> tint;
  bool tintFromPicture = false;  // the tint is the picture's dominant colour
  // The text's template (text_template.h); empty: no text.
  std::string text;
  TextStyle textStyle;

  // False: the frame is the light alone, as it always was.
  bool any() const noexcept { return background != BackgroundKind::Black || !text.empty() || tint || tintFromPicture; }
};

// Throws UsageError naming the option (--background-dim, --text-size) for
// a value out of its range.
void checkLayers(const LayerOptions& options);

// Throws UsageError when BackgroundKind::Cover is asked of an input it
// cannot come from: the demo, or standard input, a pipe or a device, which
// are read once, for the sound.
void checkCoverOf(const LayerOptions& options, const std::optional<std::filesystem::path>& input);

// True for a file that can be opened again and read from the start: not
// standard input ("-"), a pipe, a socket or a device.
bool readsTwice(const std::filesystem::path& file);

class FrameLayers {
 public:
  // For frames of width x height. coverOf: the audio file whose picture
  // BackgroundKind::Cover shows. Decodes and fits the picture now; throws
  // Error naming the file. warn hears of a picture that is cut short.
  FrameLayers(const LayerOptions& options, int width, int height, const std::optional<std::filesystem::path>& coverOf,
              const MessageSink& warn = {});

  // The tags the text's placeholders show from now on; the text is drawn
  // again only when its words change.
  void setTags(const Tags& tags);
  // With BackgroundKind::Cover: the picture of audioFile from now on (an
  // album's next track), or the one shown so far when it has none.
  void setCoverOf(const std::filesystem::path& audioFile);

  // The frame to show for a light buffer of width x height words (pitch
  // words apart): the picture plus the light, the text over it. The result
  // stays valid until the next call.
  const std::uint32_t* compose(const std::uint32_t* light, int pitch);

  // For editors: the light alone with an alpha channel, the text over it,
  // as words 0xAARRGGBB with straight (not premultiplied) colour. Each
  // light pixel's alpha is its brightest channel, so that laid over
  // footage with premultiplied blending it is the light as OBS lays it over
  // a scene; the picture, if any, is left out. Valid until the next call.
  const std::uint32_t* composeAlpha(const std::uint32_t* light, int pitch);

  const std::optional<Still>& picture() const noexcept { return picture_; }
  const TextLayer* text() const noexcept { return text_ ? &*text_ : nullptr; }

 private:
  std::optional<TextBox> textArea(const PictureArea& area) const;

  int width_;
  int height_;
  std::optional<TextBox> area_;  // the text's, when not the frame
  MessageSink warn_;
  bool checkedTemplate_ = false;
  LayerOptions options_;
  std::string template_;
  std::optional<Still> picture_;
  std::optional<LightShade> shade_;
  std::optional<std::uint32_t> tint_;
  std::vector<std::uint32_t> tinted_;
  std::optional<TextLayer> text_;
  std::vector<std::uint32_t> frame_;
};

}  // namespace trevo
