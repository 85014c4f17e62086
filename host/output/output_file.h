// Output safety: work goes to a temporary name beside the output and is
// renamed into place only on success, so a failed or interrupted run leaves
// nothing behind and an existing file is never half overwritten, nor
// replaced without -y, nor ever the input. Standard output ("-"), a FIFO and
// a character device are written directly instead: there is nothing to
// replace and nothing to rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/emergency_exit.h"
#include "host/common/error.h"
#include "host/common/messages.h"
#include "host/output/frame_pattern.h"
#include "host/output/output_kind.h"

namespace trevo {

// The output when none is given: INPUT's name with .mp4 in the current
// folder, NAME.trevo.mp4 when that would be the input itself, or demo.mp4
// for the demo. Throws UsageError for standard input, which has no name.
std::filesystem::path defaultOutputFor(const std::optional<std::filesystem::path>& input);

// True when a and b name the same file: the same device and inode, or the
// same path once made absolute and normal.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True for "-" (standard output) and names of a FIFO or a character device:
// outputs that are written directly.
bool isStreamOutput(const std::filesystem::path& output);

// The hidden temporary names, kept within the folder's name limit: a name
// too long to carry the tag is shortened and ends with a hash of itself.
// pid digits are always allowed for in full, so the name of any process's
// temporary file follows from the output alone.
std::string temporaryName(const std::string& outputName, long pid, std::size_t nameMax);
FramePattern temporaryPattern(const FramePattern& output, long pid, std::size_t nameMax);

// How an output lies on disk: the rules of check and commit follow from it.
enum class FileLayout {
  OneFile,         // one plain file: a PNG, the records, a video
  OneFileIndexed,  // one file that its writer goes back into (MP4's index): never a pipe or device
  Sequence,        // the numbered files of a frame pattern
};

// The layout of an output of this kind.
FileLayout fileLayoutFor(OutputKind kind);

class OutputFile {
 public:
  // Checks that cost nothing and create nothing, before any decoding: the
  // folder exists, the output is not the input (with or without -y), not a
  // folder, and exists (for a sequence: no file of its pattern) only with
  // overwrite; a stream output can take the container. Throws Error naming
  // the file or folder.
  static void check(const std::filesystem::path& target, FileLayout layout, bool overwrite,
                    const std::optional<std::filesystem::path>& input);

  // Runs check, removes temporary files of this output that runs now dead
  // left behind (and tells warn), then creates the temporary file, which
  // proves the folder writable, and registers it for removal by a signal
  // or crash handler. Throws Error.
  OutputFile(std::filesystem::path target, FileLayout layout, bool overwrite,
             const std::optional<std::filesystem::path>& input, const MessageSink& warn);
  // Removes whatever was written unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the writer writes: a hidden name in the output's folder (for a
  // sequence, a hidden pattern), or the output itself when it is a stream.
  const std::filesystem::path& writePath() const noexcept { return temporary_; }
  const std::filesystem::path& target() const noexcept { return target_; }

  // Puts the temporary file(s) in place: without overwrite never over a
  // file that appeared meanwhile (then throws Error and removes its own);
  // with it, each file replaced atomically. frames is the length of a
  // sequence and ignored otherwise. With overwrite, frames of the pattern
  // beyond the last one written are left alone and warn says so.
  void commit(std::int64_t frames, const MessageSink& warn);

 private:
  void removeTemporaries() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::optional<FramePattern> pattern_;           // a sequence's
  std::optional<FramePattern> temporaryPattern_;  // its hidden twin
  FileLayout layout_;
  bool overwrite_;
  bool direct_ = false;
  bool committed_ = false;
  std::unique_ptr<EmergencyRemoval> removal_;
};

}  // namespace trevo
