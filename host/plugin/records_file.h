// The records a plug-in hands its module, written as they go: the same
// layout as trevo render --records, one AudioFrame after another, each
// flushed as it is written, so that a run can be replayed (Visualiser::replay)
// or compared with trevo render while the player still plays.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/common/unique_handle.h"
#include "module/module_abi.h"

namespace trevo {

class RecordsFile {
 public:
  // Throws Error naming the file when it cannot be written.
  explicit RecordsFile(const std::filesystem::path& file);

  // Throws Error naming the file when the record cannot be written.
  void write(const AudioFrame& record);

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  UniqueHandle<std::FILE, std::fclose> file_;
};

}  // namespace trevo
