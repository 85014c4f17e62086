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

// Where a picture of pictureWidth x pictureHeight lies in a frame of
// width x height by fit: the whole frame for Cover, the picture's own
// centred rectangle for Contain and Blur.
struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
PictureArea pictureArea(int pictureWidth, int pictureHeight, int width, int height, Fit fit);

// The picture at width x height by fit, each channel multiplied by dim
// (0 to 1; 1 leaves it as it is).
Still fitToFrame(const Still& picture, int width, int height, Fit fit, double dim = 1);

// What the Blur fit puts behind the picture: the Cover fit, blurred by
// about a twentieth of the frame's height, darkened to 60 % and its colour
// made stronger, so that it keeps the picture's colour.
Still blurredBackdrop(const Still& picture, int width, int height);

}  // namespace trevo
