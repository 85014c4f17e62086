// Fuzz target: the hosts' option parsers on arbitrary text. Each either
// throws UsageError, whose message names the option and quotes the text, or gives
// a value within the limits its header states; a value it gives, written out
// plainly, parses back to itself. Any other exception ends the program as a
// crash.
//
// Input: one byte choosing the parser (modulo their count), then the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "host/common/error.h"
#include "host/common/option_values.h"

namespace {

[[noreturn]] void Fail(const std::string& what)
{
  trevo::fuzz::Fail("fuzz_options", what);
}

std::string Quoted(const std::string& text);

// A value written out by us must parse: an Error here is a fault, not an
// answer to the fuzzer's text.
template <typename Parse>
auto ReadBack(const std::string& what, Parse parse)
{
  try {
    return parse();
  } catch (const trevo::Error& error) {
    Fail(what + " does not read back: " + error.what());
  }
}

std::string Quoted(const std::string& text)
{
  std::string out = "\"";
  for (const char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += c;
    } else {
      static const char kDigits[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out + "\"";
}

void CheckSize(const std::string& text)
{
  const trevo::Size size = trevo::parseSize(text);
  if (size.width < 1 || size.height < 1 || size.width > trevo::kMaxDimension || size.height > trevo::kMaxDimension) {
    Fail("--size " + Quoted(text) + " gave " + std::to_string(size.width) + "x" + std::to_string(size.height));
  }
  const trevo::Size again = ReadBack("--size " + Quoted(text), [&] {
    return trevo::parseSize(std::to_string(size.width) + "x" + std::to_string(size.height));
  });
  if (again.width != size.width || again.height != size.height) Fail("--size " + Quoted(text) + " does not read back");
}

void CheckFrameRate(const std::string& text)
{
  const trevo::FrameRate rate = trevo::parseFrameRate(text);
  const std::string value = std::to_string(rate.num) + "/" + std::to_string(rate.den);
  if (rate.num <= 0 || rate.den <= 0 || std::gcd(rate.num, rate.den) != 1 || rate.num > 1000 * rate.den) {
    Fail("--fps " + Quoted(text) + " gave " + value);
  }
  const trevo::FrameRate again = ReadBack("--fps " + Quoted(text), [&] { return trevo::parseFrameRate(value); });
  if (again.num != rate.num || again.den != rate.den) Fail("--fps " + Quoted(text) + " does not read back as " + value);
}

void CheckSeconds(const std::string& text)
{
  const double seconds = trevo::parseSeconds("--start", text);
  if (!std::isfinite(seconds) || seconds < 0) Fail("--start " + Quoted(text) + " gave " + std::to_string(seconds));
}

void CheckGain(const std::string& text)
{
  const trevo::GainMode mode = trevo::parseGainMode(text);
  if (mode.kind != trevo::GainMode::Kind::Fixed) {
    if (trevo::gainModeText(mode) != text)
      Fail("--gain " + Quoted(text) + " gave the mode " + trevo::gainModeText(mode));
    return;
  }
  if (!std::isfinite(mode.factor) || mode.factor < 0)
    Fail("--gain " + Quoted(text) + " gave " + std::to_string(mode.factor));
  // What a host shows of the factor reads back as the same factor.
  if (trevo::parseGainMode(trevo::gainModeText(mode)).factor != mode.factor) {
    Fail("--gain " + Quoted(text) + " does not read back from " + trevo::gainModeText(mode));
  }
}

void CheckNumber(const std::string& text)
{
  const double number = trevo::parseNumber("--trails", text);
  if (!std::isfinite(number)) Fail("--trails " + Quoted(text) + " gave " + std::to_string(number));
}

void CheckWholeNumber(const std::string& text)
{
  const int number = trevo::parseWholeNumber("--crf", text);
  if (number < -1000000 || number > 1000000) Fail("--crf " + Quoted(text) + " gave " + std::to_string(number));
  const int again =
      ReadBack("--crf " + Quoted(text), [&] { return trevo::parseWholeNumber("--crf", std::to_string(number)); });
  if (again != number) {
    Fail("--crf " + Quoted(text) + " does not read back as " + std::to_string(number));
  }
}

struct Parser {
  const char* option;  // as the message names it
  void (*check)(const std::string& text);
};

constexpr Parser kParsers[] = {
    {"--size", CheckSize},     {"--fps", CheckFrameRate},   {"--start", CheckSeconds},
    {"--trails", CheckNumber}, {"--crf", CheckWholeNumber}, {"--gain", CheckGain},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  trevo::fuzz::InputReader input(data, size);
  std::uint8_t choice = 0;
  if (!input.Read(choice)) return 0;
  const Parser& parser = kParsers[choice % std::size(kParsers)];
  const std::string text = input.Rest();
  try {
    parser.check(text);
  } catch (const trevo::UsageError& error) {
    // what() ends at a NUL; a command line cannot hold one anyway, so the
    // message need only name the text up to there.
    const std::string message = error.what();
    const std::string shown = text.substr(0, text.find('\0'));
    if (message.find(parser.option) != 0 || message.find(shown) == std::string::npos) {
      Fail("the message for " + std::string(parser.option) + " " + Quoted(text) +
           " names not both: " + Quoted(message));
    }
  }
  return 0;
}
