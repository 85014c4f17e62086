// The records as they go.
#include "host/audio/records_file.h"

#include <utility>

#include "host/common/error.h"
#include "host/common/quoted.h"

namespace trevo {

namespace {

Error cannotWrite(const std::filesystem::path& file)
{
  return Error("cannot write the records to " + quoted(file) + " (is the disk full?)");
}

}  // namespace

RecordsFile::RecordsFile(const std::filesystem::path& file, std::optional<std::filesystem::path> shownAs)
    : shownAs_(shownAs ? std::move(*shownAs) : file), file_(std::fopen(file.c_str(), "wb"))
{
  if (!file_) throw Error("cannot write records to " + quoted(shownAs_));
}

void RecordsFile::write(const AudioFrame& record)
{
  if (!file_ || std::fwrite(&record, sizeof record, 1, file_.get()) != 1 || std::fflush(file_.get()) != 0)
    throw cannotWrite(shownAs_);
}

void RecordsFile::close()
{
  if (!file_) return;
  const bool failed = std::ferror(file_.get()) != 0;
  // fclose frees the stream whatever it answers.
  if (std::fclose(file_.release()) != 0 || failed) throw cannotWrite(shownAs_);
}

}  // namespace trevo
