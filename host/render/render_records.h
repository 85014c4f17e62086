// The records of a render (--records): every frame's audio record, in the
// order the module gets them, written under a temporary name beside the
// file asked for and put in place with the video, so that a render that
// fails leaves neither behind.
#pragma once

#include <filesystem>
#include <optional>

#include "host/audio/records_file.h"
#include "host/common/messages.h"
#include "host/output/output_file.h"
#include "module/module_abi.h"

namespace trevo {

class RenderRecords {
 public:
  // With OutputFile's rules for target (never the input; an existing file
  // only with overwrite), creates the temporary file. Throws Error naming
  // target.
  RenderRecords(const std::filesystem::path& target, bool overwrite, const std::optional<std::filesystem::path>& input,
                const MessageSink& warn);

  // The next frame's record. Throws Error naming target when it cannot be
  // written.
  void write(const AudioFrame& record) { file_.write(record); }

  // Once the last record is written, before the video is put in place:
  // throws Error naming target when the records did not all reach it.
  void finish() { file_.close(); }

  // After the video is in place: the records beside it. Throws Error as
  // OutputFile::commit does.
  void commit(const MessageSink& warn) { output_.commit(0, warn); }

  // Where the records go until commit.
  const std::filesystem::path& writePath() const noexcept { return output_.writePath(); }

 private:
  OutputFile output_;
  RecordsFile file_;
};

}  // namespace trevo
