// Standard error as the commands share it: warnings, notes and the live
// progress line, each on a line of its own. Only the command line writes to
// the terminal; the parts it runs hand their messages to sink().
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/common/frame_timing.h"
#include "host/common/messages.h"
#include "host/trevo/progress.h"

namespace trevo {

class Console {
 public:
  // "trevo: warning: LINE".
  void warn(const std::string& line);
  // "trevo: LINE".
  void say(const std::string& line);
  // A sink that warns, for the parts a command runs; any thread may call it.
  MessageSink sink();

  // The progress of a long job: from start (expected frames, 0 when not
  // known) until finish. enabled false shows nothing (--quiet).
  // After measuring, the frames' progress counts the time from its start.
  void startProgress(std::int64_t expectedFrames, FrameRate rate, bool enabled);
  // Before the frames: the first pass, done 0 to 1.
  void measuring(double done, FrameRate rate, bool enabled);
  void setTotal(std::int64_t totalFrames);
  void progress(std::int64_t framesDone);
  void finishProgress();
  // Ends the live progress line, if any, before a last message.
  void endLine();

 private:
  std::mutex mutex_;
  std::optional<Progress> progress_;
  bool measured_ = false;  // progress_ was started by measuring()
};

}  // namespace trevo
