// The records as they go.
#include "host/plugin/records_file.h"

#include "host/common/error.h"
#include "host/common/quoted.h"

namespace trevo {

RecordsFile::RecordsFile(const std::filesystem::path& file) : path_(file), file_(std::fopen(file.c_str(), "wb"))
{
  if (!file_) throw Error("cannot write records to " + quoted(file));
}

void RecordsFile::write(const AudioFrame& record)
{
  if (std::fwrite(&record, sizeof record, 1, file_.get()) != 1 || std::fflush(file_.get()) != 0) {
    throw Error("cannot write the records to " + quoted(path_) + " (is the disk full?)");
  }
}

}  // namespace trevo
