// What a video output is asked to be: size, rate, quality, colour format,
// and the sound and tags it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/common/frame_timing.h"
#include "host/media/sound_format.h"
#include "host/output/output_kind.h"

namespace trevo {

// How the video outputs store colour. yuv420p keeps one colour sample per
// 2 x 2 pixels and plays everywhere; yuv444p keeps one per pixel (H.264
// High 4:4:4, VP9 profile 1), which many browsers and phones do not play.
enum class PixelFormat { Yuv420p, Yuv444p };

// yuv420p halves the chroma both ways, so those outputs need even sizes.
inline bool needsEvenSize(OutputKind kind, PixelFormat format = PixelFormat::Yuv420p)
{
  return !isPng(kind) && format == PixelFormat::Yuv420p;
}

// The x264 preset names, fastest first; --preset for H.264 is one of them.
bool isX264Preset(const std::string& name);

// A chapter of the output: an album's track. Times in working samples
// (1 / kWorkingRate s), so that a chapter starts at the exact join.
struct Chapter {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string title;
};

struct VideoSettings {
  int width = 1280;
  int height = 720;
  FrameRate rate;
  std::optional<int> crf;                          // encoder default when unset
  std::string preset;                              // empty: the container's default
  PixelFormat pixelFormat = PixelFormat::Yuv420p;  // ignored by PNG outputs
  // PNG outputs only: RGBA, the alpha taken from the top byte of each word
  // written (0xAARRGGBB, not premultiplied).
  bool alpha = false;
  // The sound given to writeSound; the encoder keeps its rate and channels
  // where it can (AAC: 7.35 to 96 kHz, up to 7.1; Opus: 8 to 48 kHz, up to
  // 7.1) and otherwise takes the nearest it carries (see notes()).
  // 0 channels: no sound track (a part of a render, joined later).
  SoundFormat sound{};
  Tags tags{};  // the container's metadata
  // Set: a keyframe every this many frames from the first, and nowhere
  // else, so that a video cut at multiples of it has the whole's keyframes.
  std::optional<int> keyframeInterval{};
};

}  // namespace trevo
