// The light over a picture with room made for it, so that it reads on a
// bright picture as it does on black: each pixel is the light plus the
// picture darkened by a shade, the larger of one and a half times the
// light's own alpha (its brightest channel, as OBS lays light over a scene)
// and a soft halo of that alpha around it. Where the light is full it covers the picture;
// around a star or the ribbon the picture is darker, so that even dim or
// white light stands out; away from the light the picture is left exactly
// as it is.
#pragma once

#include <cstdint>
#include <vector>

namespace trevo {

class LightShade {
 public:
  // For frames of width x height.
  LightShade(int width, int height);

  // out = light + picture x (255 - shade) / 255, channel by channel, for a
  // frame of words 0x00RRGGBB: picture and out width words to a row, light
  // pitch words to a row. out may be picture.
  void compose(const std::uint32_t* picture, const std::uint32_t* light, int pitch, std::uint32_t* out);

 private:
  int width_;
  int height_;
  int cell_;  // pixels to a cell each way
  int cellsWide_;
  int cellsHigh_;
  std::vector<std::uint16_t> cells_;  // the light's alpha, a cell's largest, then blurred
  std::vector<std::uint16_t> line_;
  std::vector<int> column_;  // the cells interpolated down to one row, one spare
  struct Weight {
    std::size_t left;  // the cell left of the pixel's centre
    int right;         // the weight of the one after it, 0 to 256
  };
  std::vector<Weight> across_;
};

}  // namespace trevo
