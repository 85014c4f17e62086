// framecheck: loads trevo.svp as a media player does, checks its descriptor
// and entries, renders a fixed sequence of frames and writes one line per
// frame. The Linux and the 32-bit Windows builds of the module must give the
// same file.
//
//   framecheck [--words] MODULE OUTPUT
//
// MODULE is passed to the platform's loader as given: a bare "trevo.svp" is
// found beside the program on Windows and in the current folder on Linux.
// --words adds every pixel of the image to its line, to find where two
// builds part.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/framecheck/frame_sequence.h"
#include "host/loader/module_loader.h"

namespace trevo::framecheck {
namespace {

constexpr std::string_view kDisplayName = "trevo v1.0 :: gendrax'99";
constexpr std::uint32_t kRequiredData = 7;

// A check that the module failed; what() names the check and the step.
class CheckFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that framecheck cannot use.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::filesystem::path module;
  std::filesystem::path output;
  bool words = false;
};

Options parseArguments(int argc, char** argv)
{
  Options options;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--words")
      options.words = true;
    else if (argument.starts_with("-"))
      throw UsageError("unknown option " + std::string(argument));
    else
      positional.push_back(argument);
  }
  if (positional.size() != 2) throw UsageError("expected a module file and an output file");
  options.module = std::filesystem::path(positional[0]);
  options.output = std::filesystem::path(positional[1]);
  return options;
}

void require(bool condition, const std::string& what)
{
  if (!condition) throw CheckFailed(what);
}

// The extra entries answer 1 whatever the host passes: nothing, a few
// arguments of every kind, or more than any entry could expect. The caller
// removes what it pushed (cdecl), so none of this may upset the stack.
void checkExtraEntries(const ModuleDescriptor& d, const std::string& where)
{
  const std::pair<const char*, ExtraEntry> entries[] = {{"extraEntry1", d.extraEntry1}, {"extraEntry2", d.extraEntry2}};
  for (const auto& [label, entry] : entries) {
    const std::string prefix = where + std::string(label);
    require(entry() == 1, prefix + " called without arguments did not answer 1");
    require(entry(7) == 1, prefix + "(7) did not answer 1");
    require(entry(-1, 2.5, "trevo", static_cast<void*>(nullptr)) == 1,
            prefix + "(-1, 2.5, \"trevo\", null) did not answer 1");
    require(entry(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) == 1,
            prefix + " called with 16 arguments did not answer 1");
  }
}

void checkDescriptor(const LoadedModule& module)
{
  const ModuleDescriptor& d = module.descriptor();
  require(d.version == 0, "descriptor version is " + std::to_string(d.version) + ", not 0");
  require(module.displayName() == kDisplayName,
          "display name is \"" + std::string(module.displayName()) + "\", not \"" + std::string(kDisplayName) + "\"");
  require(d.requiredData == kRequiredData, "required data mask is " + std::to_string(d.requiredData) + ", not 7");
  require(d.extraEntry1 == d.extraEntry2, "the two extra entries are different functions");
  checkExtraEntries(d, "before init: ");
}

std::string hex(std::uint64_t value, int digits)
{
  std::ostringstream text;
  text << std::hex << std::setfill('0') << std::setw(digits) << value;
  return text.str();
}

// Which words of a buffer the module may write: the image, inside the width.
bool isImageWord(const BufferSpec& shape, std::size_t index)
{
  if (index < static_cast<std::size_t>(kGuardWords)) return false;
  const std::size_t offset = index - static_cast<std::size_t>(kGuardWords);
  const int rows = shape.height > 0 ? shape.height : 0;
  if (offset >= static_cast<std::size_t>(rows) * static_cast<std::size_t>(shape.pitch)) return false;
  return static_cast<int>(offset % static_cast<std::size_t>(shape.pitch)) < shape.width;
}

class Checker {
 public:
  Checker(const LoadedModule& module, bool words) : module_(module), words_(words) {}

  // Runs one step and returns its line.
  std::string run(int index, const Step& step)
  {
    const BufferSpec& shape = buffers()[static_cast<std::size_t>(step.buffer)];
    const std::string where = "step " + std::to_string(index) + " (" + std::string(shape.name) + "): ";

    std::vector<std::uint32_t>& buffer = bufferFor(step.buffer, shape);
    const std::vector<std::uint32_t> before = buffer;
    const AudioFrame audio = makeAudio(step.audio, index);
    std::uint32_t* image = buffer.data() + kGuardWords;
    const RenderEntry render = module_.descriptor().render;

    std::int32_t result = 0;
    std::int32_t expected = 1;
    const char* call = "render";
    switch (step.call) {
      case Call::Render:
        result = render(image, shape.width, shape.height, shape.pitch, &audio);
        break;
      case Call::ExtraEntries:
        checkExtraEntries(module_.descriptor(), where);
        call = "extras+render";
        result = render(image, shape.width, shape.height, shape.pitch, &audio);
        break;
      case Call::NullPixels:
        call = "null-pixels";
        expected = 0;
        result = render(nullptr, shape.width, shape.height, shape.pitch, &audio);
        break;
      case Call::NullAudio:
        call = "null-audio";
        expected = 0;
        result = render(image, shape.width, shape.height, shape.pitch, nullptr);
        break;
    }
    require(result == expected,
            where + call + " answered " + std::to_string(result) + ", not " + std::to_string(expected));

    const bool mayDraw = expected == 1 && shape.width > 0 && shape.height > 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (buffer[i] == before[i]) continue;
      if (!mayDraw) throw CheckFailed(where + call + " changed the buffer (word " + std::to_string(i) + ")");
      if (!isImageWord(shape, i))
        throw CheckFailed(where + "wrote outside the image (word " + std::to_string(i) +
                          " of the guards or the row padding)");
    }

    std::string line = std::to_string(index) + " " + call + " " + std::string(shape.name) + " " +
                       std::string(name(step.audio)) + " -> " + std::to_string(result) + " fnv1a64 " +
                       hex(fnv1a64(buffer), 16);
    if (words_) {
      line += " words";
      for (std::size_t i = 0; i < buffer.size(); ++i)
        if (isImageWord(shape, i)) {
          line += ' ';
          line += hex(buffer[i], 8);
        }
    }
    return line;
  }

 private:
  // A fresh buffer for every frame, except the kept ones, which are filled
  // once and then only ever added to.
  std::vector<std::uint32_t>& bufferFor(int index, const BufferSpec& shape)
  {
    auto [slot, inserted] = buffers_.try_emplace(index);
    if (inserted || !shape.persistent) slot->second = initialWords(shape);
    return slot->second;
  }

  const LoadedModule& module_;
  bool words_;
  std::map<int, std::vector<std::uint32_t>> buffers_;
};

void run(const Options& options)
{
  const LoadedModule module(options.module);
  checkDescriptor(module);
  module.init();

  std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(options.output.string() + ": cannot create the output file");

  Checker checker(module, options.words);
  const std::vector<Step>& steps = sequence();
  for (std::size_t i = 0; i < steps.size(); ++i) out << checker.run(static_cast<int>(i), steps[i]) << '\n';

  checkExtraEntries(module.descriptor(), "after the last frame: ");
  out.close();
  if (!out) throw std::runtime_error(options.output.string() + ": cannot write the output file");
}

}  // namespace
}  // namespace trevo::framecheck

int main(int argc, char** argv)
{
  using namespace trevo::framecheck;
  try {
    run(parseArguments(argc, argv));
    return 0;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "framecheck: %s\nusage: framecheck [--words] MODULE OUTPUT\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "framecheck: %s\n", error.what());
    return 1;
  }
}
