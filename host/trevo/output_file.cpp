// Temporary output names and the rename on success.
#include "host/trevo/output_file.h"
#include "host/common/quoted.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace trevo {

namespace {

bool pathExists(const std::filesystem::path& p)
{
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target, OutputKind kind, bool overwrite)
    : target_(std::move(target)), kind_(kind), overwrite_(overwrite)
{
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    throw Error("output folder " + quoted(folder) + " does not exist");
  }
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error("output folder " + quoted(folder) + " is not a folder");
  }

  const std::filesystem::path first = kind_ == OutputKind::PngSequence ? frameFileName(target_, 0) : target_;
  if (!overwrite_ && pathExists(first)) {
    throw Error("output " + quoted(first) + " already exists (use -y to overwrite)");
  }
  if (std::filesystem::is_directory(first, ec)) {
    throw Error("output " + quoted(first) + " is a folder");
  }

  // Hidden, and tagged with our process id so that two runs never share one.
  const std::string tag = ".trevo-" + std::to_string(getpid());
  std::string name = target_.filename().string();
  if (kind_ == OutputKind::PngSequence) {
    name.insert(0, tag + "-");
  } else {
    name.insert(0, 1, '.');
    name += tag;
    name += ".part";
  }
  temporary_ = target_.parent_path() / name;

  // Creating the file now proves the folder writable, whoever we run as,
  // and keeps the name ours until the writer opens it.
  const std::filesystem::path probe = kind_ == OutputKind::PngSequence ? frameFileName(temporary_, 0) : temporary_;
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw Error("output folder " + quoted(folder) + " is not writable (" + std::strerror(errno) + ")");
  }
  ::close(fd);
}

OutputFile::~OutputFile()
{
  if (!committed_) removeTemporaries();
}

void OutputFile::removeTemporaries() noexcept
{
  std::error_code ec;
  if (kind_ != OutputKind::PngSequence) {
    std::filesystem::remove(temporary_, ec);
    return;
  }
  try {
    // The writer fills frames in order from 0, so the first gap is the end.
    for (std::int64_t n = 0;; ++n) {
      if (!std::filesystem::remove(frameFileName(temporary_, n), ec)) break;
    }
  } catch (...) {
    // Called from the destructor while another error is on its way out.
  }
}

void OutputFile::commit(std::int64_t frames)
{
  std::error_code ec;
  if (kind_ != OutputKind::PngSequence) {
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) throw Error("cannot rename " + quoted(temporary_) + " to " + quoted(target_) + ": " + ec.message());
    committed_ = true;
    return;
  }
  if (!overwrite_) {
    for (std::int64_t n = 0; n < frames; ++n) {
      if (pathExists(frameFileName(target_, n))) {
        throw Error("output " + quoted(frameFileName(target_, n)) + " already exists (use -y to overwrite)");
      }
    }
  }
  for (std::int64_t n = 0; n < frames; ++n) {
    std::filesystem::rename(frameFileName(temporary_, n), frameFileName(target_, n), ec);
    if (ec) {
      throw Error("cannot rename " + quoted(frameFileName(temporary_, n)) + " to " + quoted(frameFileName(target_, n)) +
                  ": " + ec.message());
    }
  }
  committed_ = true;
}

}  // namespace trevo
