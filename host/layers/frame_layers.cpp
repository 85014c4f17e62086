// The picture, the light and the text, composed.
#include "host/layers/frame_layers.h"

#include <algorithm>
#include <cstring>

#include "host/common/error.h"
#include "host/common/quoted.h"
#include "host/picture/tint_colour.h"
#include "host/pixels/light_add.h"
#include "host/pixels/light_tint.h"
#include "host/text/text_template.h"

namespace trevo {

void checkLayers(const LayerOptions& options)
{
  if (!(options.dim >= 0 && options.dim <= 1))
    throw UsageError("--background-dim must be 0 (black) to 1 (the picture as it is)");
  if (!(options.textStyle.size > 0 && options.textStyle.size <= 0.5))
    throw UsageError("--text-size is a share of the frame's shorter side: more than 0, at most 0.5");
}

bool readsTwice(const std::filesystem::path& file)
{
  if (file == "-") return false;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // A file that is not there fails later, by its own message.
  return ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status) ||
         std::filesystem::is_directory(status);
}

void checkCoverOf(const LayerOptions& options, const std::optional<std::filesystem::path>& input)
{
  if (options.background != BackgroundKind::Cover) return;
  if (!input) throw UsageError("--background cover shows the input's picture, and the demo has none");
  if (!readsTwice(*input)) {
    const std::string what = *input == "-" ? "standard input" : quoted(*input) + " (a pipe or device)";
    throw UsageError("--background cover: " + what +
                     " is read once, for the sound, so its picture cannot be read apart; give the picture as "
                     "--background FILE");
  }
}

// The picture's own area for the text when it leaves bars beside it (the
// contain and blur fits), so that the text lies on the picture and not
// across its edge; none (the frame) when the picture fills the frame or is
// too narrow or too low for a text of its own.
std::optional<TextBox> FrameLayers::textArea(const PictureArea& area) const
{
  if (area.width == width_ && area.height == height_) return std::nullopt;
  if (area.width * 5 < width_ * 2 || area.height * 5 < height_ * 2) return std::nullopt;
  return TextBox{area.x, area.y, area.width, area.height};
}

FrameLayers::FrameLayers(const LayerOptions& options, int width, int height,
                         const std::optional<std::filesystem::path>& coverOf, const MessageSink& warn)
    : width_(width), height_(height), warn_(warn), options_(options), template_(options.text)
{
  checkLayers(options);
  if (options.background != BackgroundKind::Black) {
    checkCoverOf(options, coverOf);
    const FrameSize frame{width, height};
    const Still still = options.background == BackgroundKind::Cover ? loadCover(*coverOf, frame, warn)
                                                                    : loadStill(options.image, frame, warn);
    picture_ = fitToFrame(still, width, height, options.fit, options.dim);
    area_ = textArea(pictureArea(still.width, still.height, width, height, options.fit));
    if (options.blend == LightBlend::Shade) shade_.emplace(width, height);
    if (options.tintFromPicture) tint_ = dominantColour(still);
  }
  if (options.tint) tint_ = options.tint;
  if (options.tintFromPicture && !tint_)
    throw UsageError("--tint cover takes the picture's colour, and there is no --background picture");
  if (tint_) tinted_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (!template_.empty()) {
    text_.emplace(width, height, options.textStyle, warn);
    if (area_) text_->setArea(*area_);
  }
  frame_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

void FrameLayers::setTags(const Tags& tags)
{
  if (!text_) return;
  if (!checkedTemplate_ && warn_) {
    for (const std::string& line : templateWarnings(template_, tags)) warn_(line);
  }
  checkedTemplate_ = true;
  text_->setText(fillTemplate(template_, tags));
}

void FrameLayers::setCoverOf(const std::filesystem::path& audioFile)
{
  if (options_.background != BackgroundKind::Cover) return;
  try {
    const Still still = loadCover(audioFile, {width_, height_}, warn_);
    picture_ = fitToFrame(still, width_, height_, options_.fit, options_.dim);
    if (options_.tintFromPicture) tint_ = dominantColour(still);
    area_ = textArea(pictureArea(still.width, still.height, width_, height_, options_.fit));
    if (text_) text_->setArea(area_.value_or(TextBox{0, 0, width_, height_}));
  } catch (const std::exception&) {
    // A track without a picture of its own, or with one that does not
    // decode, keeps the album's.
  }
}

const std::uint32_t* FrameLayers::compose(const std::uint32_t* light, int pitch)
{
  if (tint_) {
    tintLight(light, pitch, width_, height_, *tint_, tinted_.data());
    light = tinted_.data();
    pitch = width_;
  }
  const auto w = static_cast<std::size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* from = light + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint32_t* to = frame_.data() + static_cast<std::size_t>(y) * w;
    if (shade_) {
      continue;  // the whole frame at once, below
    } else if (picture_) {
      addLight(picture_->pixels.data() + static_cast<std::size_t>(y) * w, from, to, w);
    } else {
      std::memcpy(to, from, w * sizeof *to);
    }
  }
  if (shade_) shade_->compose(picture_->pixels.data(), light, pitch, frame_.data());
  if (text_) text_->drawOver(frame_.data(), width_);
  return frame_.data();
}

const std::uint32_t* FrameLayers::composeAlpha(const std::uint32_t* light, int pitch)
{
  if (tint_) {
    tintLight(light, pitch, width_, height_, *tint_, tinted_.data());
    light = tinted_.data();
    pitch = width_;
  }
  // Premultiplied first (the light is already: its colour over its own
  // brightest channel), the text laid over that, then made straight.
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* from = light + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint32_t* to = frame_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t p = from[x] & 0xFFFFFFu;
      const std::uint32_t a = std::max({p >> 16 & 0xFFu, p >> 8 & 0xFFu, p & 0xFFu});
      to[x] = a << 24 | p;
    }
  }
  if (text_) {
    const TextBox& box = text_->box();
    const std::vector<std::uint32_t>& words = text_->pixels();
    for (int y = 0; y < box.height; ++y) {
      std::uint32_t* out = frame_.data() + static_cast<std::ptrdiff_t>(box.y + y) * width_ + box.x;
      const std::uint32_t* in = words.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(box.width);
      for (int x = 0; x < box.width; ++x) {
        // Over, in premultiplied words, alpha included.
        const std::uint32_t ta = in[x] >> 24;
        if (ta == 0) continue;
        std::uint32_t word = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const std::uint32_t below = ((out[x] >> shift) & 0xFFu) * (255 - ta);
          word |= std::min<std::uint32_t>(255, ((in[x] >> shift) & 0xFFu) + (below + 127) / 255) << shift;
        }
        out[x] = word;
      }
    }
  }
  for (std::uint32_t& w : frame_) {
    const std::uint32_t a = w >> 24;
    if (a == 0 || a == 255) continue;
    std::uint32_t straight = a << 24;
    for (int shift = 0; shift < 24; shift += 8)
      straight |= std::min<std::uint32_t>(255, (((w >> shift) & 0xFFu) * 255 + a / 2) / a) << shift;
    w = straight;
  }
  return frame_.data();
}

}  // namespace trevo
