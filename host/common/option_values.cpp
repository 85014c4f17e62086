// Strict parsers for option values: the whole text must be the value. The
// size and rate names are FFmpeg's, so that habits from its command line
// carry over.
#include "host/common/option_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "host/common/error.h"

namespace trevo {

namespace {

constexpr std::int64_t kMaxFps = 1000;

struct SizeName {
  std::string_view name;
  int width;
  int height;
};

constexpr SizeName kSizeNames[] = {
    {"ntsc", 720, 480},      {"pal", 720, 576},      {"qntsc", 352, 240},    {"qpal", 352, 288},
    {"sntsc", 640, 480},     {"spal", 768, 576},     {"film", 352, 240},     {"ntsc-film", 352, 240},
    {"sqcif", 128, 96},      {"qcif", 176, 144},     {"cif", 352, 288},      {"4cif", 704, 576},
    {"16cif", 1408, 1152},   {"qqvga", 160, 120},    {"qvga", 320, 240},     {"vga", 640, 480},
    {"svga", 800, 600},      {"xga", 1024, 768},     {"uxga", 1600, 1200},   {"qxga", 2048, 1536},
    {"sxga", 1280, 1024},    {"qsxga", 2560, 2048},  {"hsxga", 5120, 4096},  {"wvga", 852, 480},
    {"wxga", 1366, 768},     {"wsxga", 1600, 1024},  {"wuxga", 1920, 1200},  {"woxga", 2560, 1600},
    {"wqsxga", 3200, 2048},  {"wquxga", 3840, 2400}, {"whsxga", 6400, 4096}, {"whuxga", 7680, 4800},
    {"cga", 320, 200},       {"ega", 640, 350},      {"hd480", 852, 480},    {"hd720", 1280, 720},
    {"hd1080", 1920, 1080},  {"2k", 2048, 1080},     {"2kdci", 2048, 1080},  {"2kflat", 1998, 1080},
    {"2kscope", 2048, 858},  {"4k", 4096, 2160},     {"4kdci", 4096, 2160},  {"4kflat", 3996, 2160},
    {"4kscope", 4096, 1716}, {"nhd", 640, 360},      {"hqvga", 240, 160},    {"wqvga", 400, 240},
    {"fwqvga", 432, 240},    {"hvga", 480, 320},     {"qhd", 960, 540},      {"uhd2160", 3840, 2160},
    {"uhd4320", 7680, 4320},
};

struct RateName {
  std::string_view name;
  std::int64_t num;
  std::int64_t den;
};

constexpr RateName kRateNames[] = {
    {"ntsc", 30000, 1001},  {"pal", 25, 1},  {"qntsc", 30000, 1001}, {"qpal", 25, 1},
    {"sntsc", 30000, 1001}, {"spal", 25, 1}, {"film", 24, 1},        {"ntsc-film", 24000, 1001},
};

// A whole string of decimal digits with an optional leading minus.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool allDigits(std::string_view text)
{
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

std::string named(const std::string& option, const std::string& text)
{
  return option + " \"" + text + "\": ";
}

}  // namespace

Size parseSize(const std::string& text)
{
  for (const SizeName& n : kSizeNames) {
    if (text == n.name) return Size{n.width, n.height};
  }
  const auto x = text.find_first_of("xX");
  const auto w = x == std::string::npos ? std::nullopt : parseInteger(std::string_view(text).substr(0, x));
  const auto h = x == std::string::npos ? std::nullopt : parseInteger(std::string_view(text).substr(x + 1));
  if (!w || !h) throw UsageError(named("--size", text) + "expected WxH or a size name, for example 1280x720 or hd720");
  if (*w < 1 || *h < 1) throw UsageError(named("--size", text) + "width and height must be at least 1");
  if (*w > kMaxDimension || *h > kMaxDimension) {
    throw UsageError(named("--size", text) + "width and height must be at most " + std::to_string(kMaxDimension));
  }
  return Size{static_cast<int>(*w), static_cast<int>(*h)};
}

FrameRate parseFrameRate(const std::string& text)
{
  for (const RateName& n : kRateNames) {
    if (text == n.name) return FrameRate{n.num, n.den};
  }
  const std::string expected =
      named("--fps", text) + "expected a number like 30, 29.97 or 30000/1001, or ntsc, pal, film";
  std::int64_t num = 0;
  std::int64_t den = 1;
  const std::string_view view(text);
  if (const auto slash = view.find('/'); slash != std::string_view::npos) {
    const auto n = parseInteger(view.substr(0, slash));
    const auto d = parseInteger(view.substr(slash + 1));
    if (!n || !d) throw UsageError(expected);
    num = *n;
    den = *d;
  } else if (const auto dot = view.find('.'); dot != std::string_view::npos) {
    const std::string_view whole = view.substr(0, dot);
    const std::string_view fraction = view.substr(dot + 1);
    const bool negative = !whole.empty() && whole.front() == '-';
    const std::string_view digits = negative ? whole.substr(1) : whole;
    if ((!digits.empty() && !allDigits(digits)) || (!fraction.empty() && !allDigits(fraction)) || fraction.size() > 6 ||
        digits.size() > 9 || (digits.empty() && fraction.empty())) {
      throw UsageError(expected);
    }
    for (std::size_t i = 0; i < fraction.size(); ++i) den *= 10;
    num = (digits.empty() ? 0 : *parseInteger(digits)) * den + (fraction.empty() ? 0 : *parseInteger(fraction));
    if (negative) num = -num;
  } else {
    const auto n = parseInteger(view);
    if (!n) throw UsageError(expected);
    num = *n;
  }
  if (num <= 0 || den <= 0) throw UsageError(named("--fps", text) + "must be a positive number of frames per second");
  const std::int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num > kMaxFps * den) {
    throw UsageError(named("--fps", text) + "must be at most " + std::to_string(kMaxFps) + " frames per second");
  }
  return FrameRate{num, den};
}

double parseSeconds(const std::string& option, const std::string& text)
{
  const std::string expected = named(option, text) + "expected seconds (90, 1.5) or [HH:]MM:SS[.m], like 1:30";
  std::string_view rest(text);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  double scale = 1;
  if (rest.find(':') == std::string_view::npos) {
    // Plain seconds may carry a unit: 1.5s, 250ms, 100us.
    for (const auto& [suffix, s] : {std::pair{std::string_view("ms"), 1e-3}, {"us", 1e-6}, {"s", 1.0}}) {
      if (rest.size() > suffix.size() && rest.ends_with(suffix)) {
        rest.remove_suffix(suffix.size());
        scale = s;
        break;
      }
    }
  }
  // The fraction after the last field, kept as digits so that it is read
  // exactly once.
  std::string_view fraction;
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
    fraction = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
    // Any number of digits: scripts print times with all the digits a double has.
    if (!allDigits(fraction)) throw UsageError(expected);
  }

  // Up to three fields, hours first; only the first may exceed 59.
  std::int64_t fields[3] = {};
  int count = 0;
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view field = rest.substr(0, colon);
    // ".5" is half a second.
    const bool bareFraction = field.empty() && colon == std::string_view::npos && count == 0 && !fraction.empty();
    if (count == 3 || (!bareFraction && !allDigits(field)) || field.size() > (count == 0 ? 12 : 2))
      throw UsageError(expected);
    fields[count++] = bareFraction ? 0 : *parseInteger(field);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  for (int i = 1; i < count; ++i) {
    if (fields[i] > 59) throw UsageError(named(option, text) + "minutes and seconds must be below 60");
  }
  std::int64_t whole = 0;
  for (int i = 0; i < count; ++i) whole = whole * (i == 0 ? 1 : 60) + fields[i];
  double value = static_cast<double>(whole);
  if (!fraction.empty()) value += std::strtod(("0." + std::string(fraction)).c_str(), nullptr);
  value *= scale;
  if (negative && value != 0) throw UsageError(named(option, text) + "must not be negative");
  return value;
}

double parseNumber(const std::string& option, const std::string& text)
{
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod skips leading spaces and not trailing ones: both are refused.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0 ||
      end != text.c_str() + text.size() || !std::isfinite(value)) {
    throw UsageError(named(option, text) + "expected a number");
  }
  return value;
}

GainMode parseGainMode(const std::string& text)
{
  if (text == "auto") return GainMode(GainMode::Kind::Auto);
  if (text == "track") return GainMode(GainMode::Kind::Track);
  if (text == "follow") return GainMode(GainMode::Kind::Follow);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
      !std::isfinite(static_cast<float>(value))) {
    throw UsageError(named("--gain", text) + "expected " + kGainRange);
  }
  return GainMode::fixed(static_cast<float>(value));
}

std::string gainModeText(const GainMode& mode)
{
  switch (mode.kind) {
    case GainMode::Kind::Auto:
      return "auto";
    case GainMode::Kind::Track:
      return "track";
    case GainMode::Kind::Follow:
      return "follow";
    case GainMode::Kind::Fixed:
      break;
  }
  // The shortest text that reads back as the same factor (libc++ has no
  // to_chars for float).
  char text[32];
  for (int digits = 6;; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(mode.factor));
    if (digits == 9 || std::strtof(text, nullptr) == mode.factor) return text;
  }
}

int parseWholeNumber(const std::string& option, const std::string& text)
{
  const double value = parseNumber(option, text);
  if (value != std::floor(value) || std::fabs(value) > 1e6)
    throw UsageError(named(option, text) + "expected a whole number");
  return static_cast<int>(value);
}

}  // namespace trevo
