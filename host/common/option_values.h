// Parsers for option values shared by every host: sizes, frame rates,
// times, gains and plain numbers, in the forms FFmpeg's command line takes. Each
// throws UsageError naming the option and the text.
#pragma once

#include <optional>
#include <string>

#include "host/common/frame_timing.h"
#include "host/common/gain_mode.h"

namespace trevo {

inline constexpr int kMaxDimension = 8192;

struct Size {
  int width = 0;
  int height = 0;
};

// "WxH" with both from 1 to kMaxDimension, or one of FFmpeg's size names
// (hd720, hd1080, 4k, uhd2160, vga, pal, ...).
Size parseSize(const std::string& text);

// "30", "29.97" or "30000/1001", positive and at most 1000 fps, reduced to
// lowest terms, or one of FFmpeg's rate names (ntsc, pal, film, ntsc-film
// and their q/s variants). Decimals are taken exactly (29.97 is 2997/100).
FrameRate parseFrameRate(const std::string& text);

// A time of at least 0 in FFmpeg's duration syntax: [HH:]MM:SS[.m...]
// (minutes and seconds below 60) or S+[.m...] with an optional s, ms or us
// unit. option names the option for the message.
double parseSeconds(const std::string& option, const std::string& text);

// --gain: "auto", "track", "follow", or a finite number of at least 0, the
// fixed factor.
GainMode parseGainMode(const std::string& text);

// A finite decimal number, the whole text.
double parseNumber(const std::string& option, const std::string& text);

// A whole number of at most a million in magnitude, the whole text.
int parseWholeNumber(const std::string& option, const std::string& text);

}  // namespace trevo
