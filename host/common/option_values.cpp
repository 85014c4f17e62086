// Strict parsers for option values: the whole text must be the value.
#include "host/common/option_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string_view>

#include "host/common/error.h"

namespace trevo {

namespace {

constexpr std::int64_t kMaxFps = 1000;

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
  const auto x = text.find_first_of("xX");
  const auto w = x == std::string::npos ? std::nullopt : parseInteger(std::string_view(text).substr(0, x));
  const auto h = x == std::string::npos ? std::nullopt : parseInteger(std::string_view(text).substr(x + 1));
  if (!w || !h) throw Error(named("--size", text) + "expected WxH, for example 1280x720");
  if (*w < 1 || *h < 1) throw Error(named("--size", text) + "width and height must be at least 1");
  if (*w > kMaxDimension || *h > kMaxDimension) {
    throw Error(named("--size", text) + "width and height must be at most " + std::to_string(kMaxDimension));
  }
  return Size{static_cast<int>(*w), static_cast<int>(*h)};
}

FrameRate parseFrameRate(const std::string& text)
{
  const std::string expected = named("--fps", text) + "expected a number like 30, 29.97 or 30000/1001";
  std::int64_t num = 0;
  std::int64_t den = 1;
  const std::string_view view(text);
  if (const auto slash = view.find('/'); slash != std::string_view::npos) {
    const auto n = parseInteger(view.substr(0, slash));
    const auto d = parseInteger(view.substr(slash + 1));
    if (!n || !d) throw Error(expected);
    num = *n;
    den = *d;
  } else if (const auto dot = view.find('.'); dot != std::string_view::npos) {
    const std::string_view whole = view.substr(0, dot);
    const std::string_view fraction = view.substr(dot + 1);
    const bool negative = !whole.empty() && whole.front() == '-';
    const std::string_view digits = negative ? whole.substr(1) : whole;
    if ((!digits.empty() && !allDigits(digits)) || (!fraction.empty() && !allDigits(fraction)) || fraction.size() > 6 ||
        digits.size() > 9 || (digits.empty() && fraction.empty())) {
      throw Error(expected);
    }
    for (std::size_t i = 0; i < fraction.size(); ++i) den *= 10;
    num = (digits.empty() ? 0 : *parseInteger(digits)) * den + (fraction.empty() ? 0 : *parseInteger(fraction));
    if (negative) num = -num;
  } else {
    const auto n = parseInteger(view);
    if (!n) throw Error(expected);
    num = *n;
  }
  if (num <= 0 || den <= 0) throw Error(named("--fps", text) + "must be a positive number of frames per second");
  const std::int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num > kMaxFps * den) {
    throw Error(named("--fps", text) + "must be at most " + std::to_string(kMaxFps) + " frames per second");
  }
  return FrameRate{num, den};
}

double parseSeconds(const std::string& option, const std::string& text)
{
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
    throw Error(named(option, text) + "expected a number of seconds");
  }
  if (value < 0) throw Error(named(option, text) + "must not be negative");
  return value;
}

double parseNumber(const std::string& option, const std::string& text)
{
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
    throw Error(named(option, text) + "expected a number");
  }
  return value;
}

int parseWholeNumber(const std::string& option, const std::string& text)
{
  const double value = parseNumber(option, text);
  if (value != std::floor(value) || std::fabs(value) > 1e6)
    throw Error(named(option, text) + "expected a whole number");
  return static_cast<int>(value);
}

}  // namespace trevo
