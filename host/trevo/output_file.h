// Output safety: work goes to a temporary name beside the output and is
// renamed into place only on success, so a failed or interrupted run leaves
// nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>

#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/trevo/video_writer.h"

namespace trevo {

class OutputFile {
 public:
  // Checks that the folder exists and can be written to (by creating the
  // temporary file) and that the output does not exist unless overwrite.
  // Throws Error naming the file or folder.
  OutputFile(std::filesystem::path target, OutputKind kind, bool overwrite);
  // Removes whatever was written unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the writer writes: a hidden name in the output's folder (for a
  // sequence, a hidden pattern).
  const std::filesystem::path& writePath() const noexcept { return temporary_; }
  const std::filesystem::path& target() const noexcept { return target_; }

  // Renames the temporary file(s) to the output; frames is the length of a
  // sequence and ignored otherwise.
  void commit(std::int64_t frames);

 private:
  void removeTemporaries() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  OutputKind kind_;
  bool overwrite_;
  bool committed_ = false;
};

}  // namespace trevo
