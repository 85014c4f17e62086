// Outputs against inputs and against each other.
#include "host/output/files_apart.h"

#include "host/common/error.h"
#include "host/common/quoted.h"
#include "host/output/frame_pattern.h"
#include "host/output/output_file.h"

namespace trevo {
namespace {

namespace fs = std::filesystem;

fs::path folderOf(const fs::path& file)
{
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// A frame pattern's files are all of its names in its folder.
bool overlaps(const RunFile& output, const fs::path& other)
{
  if (output.path == "-" || other == "-") return false;
  if (!output.pattern) return sameFile(output.path, other);
  const auto pattern = FramePattern::parse(output.path.filename().string());
  if (!pattern) return sameFile(output.path, other);
  return pattern->frameOf(other.filename().string()) && sameFile(folderOf(output.path), folderOf(other));
}

}  // namespace

void checkFilesApart(std::span<const RunFile> inputs, std::span<const RunFile> outputs)
{
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const RunFile& out = outputs[i];
    for (const RunFile& in : inputs) {
      if (overlaps(out, in.path)) {
        const std::string what = in.label.empty() ? "the input " + quoted(in.path) : in.label;
        throw UsageError(out.label + " is " + what + "; " + out.remedy);
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      const RunFile& earlier = outputs[j];
      if (overlaps(out, earlier.path) || overlaps(earlier, out.path)) {
        throw UsageError(earlier.label + " and " + out.label + " are the same file; " + out.remedy);
      }
    }
  }
}

}  // namespace trevo
