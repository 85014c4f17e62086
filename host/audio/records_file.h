// The records handed to the module, written as they go: one AudioFrame
// after another, each flushed as it is written, so that a run can be
// replayed (Visualiser::replay) or compared with another host's while it
// still runs. trevo render --records and every player's plug-in write
// their records through it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>

#include "host/common/unique_handle.h"
#include "module/module_abi.h"

namespace trevo {

class RecordsFile {
 public:
  // Creates file, or empties it. shownAs: the name messages give it, when
  // that is not file itself (the output that a temporary name stands in
  // for). Throws Error naming it when it cannot be written.
  explicit RecordsFile(const std::filesystem::path& file, std::optional<std::filesystem::path> shownAs = {});

  // Throws Error naming the file when the record does not reach it.
  void write(const AudioFrame& record);

  // Closes the file: throws Error naming it when what was written did not
  // all reach it. Nothing may be written after it. Without close, the
  // destructor closes the file and keeps quiet about it.
  void close();

  // The name messages give the file.
  const std::filesystem::path& path() const noexcept { return shownAs_; }

 private:
  std::filesystem::path shownAs_;
  UniqueHandle<std::FILE, std::fclose> file_;
};

}  // namespace trevo
