// Frame patterns, read as FFmpeg's image muxer reads them.
#include "host/output/frame_pattern.h"

#include <algorithm>
#include <string>

namespace trevo {

std::optional<FramePattern> FramePattern::parse(std::string_view name)
{
  FramePattern pattern;
  bool found = false;
  std::string* out = &pattern.prefix;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c != '%') {
      out->push_back(c);
      continue;
    }
    // As FFmpeg reads it: digits (groups of them, the last group counts),
    // then the conversion.
    int digits = 0;
    char conversion = '\0';
    for (;;) {
      digits = 0;
      while (i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9') {
        if (digits >= 1000) return std::nullopt;
        digits = digits * 10 + (name[++i] - '0');
      }
      if (i + 1 >= name.size()) return std::nullopt;
      conversion = name[++i];
      if (conversion < '0' || conversion > '9') break;
    }
    if (conversion == '%') {
      out->push_back('%');
    } else if (conversion == 'd' && !found) {
      found = true;
      pattern.width = digits;
      out = &pattern.suffix;
    } else {
      return std::nullopt;
    }
  }
  if (!found) return std::nullopt;
  return pattern;
}

std::string FramePattern::name(std::int64_t frame) const
{
  std::string digits = std::to_string(frame);
  const auto wide = static_cast<std::size_t>(std::max(width, 0));
  if (digits.size() < wide) digits.insert(0, wide - digits.size(), '0');
  return prefix + digits + suffix;
}

std::optional<std::int64_t> FramePattern::frameOf(std::string_view name) const
{
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return std::nullopt;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > kFrameDigits - 1) return std::nullopt;
  std::int64_t frame = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    frame = frame * 10 + (c - '0');
  }
  // Exactly the name the pattern gives that frame: frame07.png is not a
  // file of frame%d.png.
  if (this->name(frame) != name) return std::nullopt;
  return frame;
}

}  // namespace trevo
