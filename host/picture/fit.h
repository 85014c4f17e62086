// A still made into a frame's background: scaled to the frame in one of
// three ways, and dimmed. Done once per render, so it may take its time.
#pragma once

#include <optional>
#include <string>

#include "host/picture/still.h"

namespace trevo {

enum class Fit {
  Cover,    // fill the frame, cropping what lies outside it
  Contain,  // the whole picture inside the frame, centred, on black
  Blur,     // as Contain, over a blurred, darkened Cover of itself
};

// "cover", "contain" or "blur"; none for anything else.
std::optional<Fit> parseFit(const std::string& name);

// The picture at width x height by fit, each channel multiplied by dim
// (0 to 1; 1 leaves it as it is).
Still fitToFrame(const Still& picture, int width, int height, Fit fit, double dim = 1);

// What the Blur fit puts behind the picture: the Cover fit, blurred by
// about a twentieth of the frame's height and darkened.
Still blurredBackdrop(const Still& picture, int width, int height);

}  // namespace trevo
