// The frame log.
#include "host/play/frame_log.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/common/error.h"
#include "host/common/quoted.h"

namespace trevo {

FrameLog::FrameLog(const std::filesystem::path& file) : path_(file), file_(std::fopen(file.c_str(), "w"))
{
  if (!file_) throw Error("--log-frames " + quoted(file) + ": " + std::strerror(errno));
  // Line by line, so that the log can be followed while the window plays.
  std::setvbuf(file_.get(), nullptr, _IOLBF, 0);
  std::fprintf(file_.get(), "# frame position wall behind band\n");
}

void FrameLog::write(const FrameLogLine& line)
{
  if (!file_) return;
  std::fprintf(file_.get(), "%lld %lld %.6f %lld %d\n", static_cast<long long>(line.frame),
               static_cast<long long>(line.position), line.wall, static_cast<long long>(line.behind), line.loudestBand);
}

void FrameLog::close()
{
  if (!file_) return;
  const bool failed = std::ferror(file_.get()) != 0;
  const bool closed = std::fclose(file_.release()) == 0;
  if (failed || !closed) throw Error("--log-frames " + quoted(path_) + ": could not be written");
}

}  // namespace trevo
