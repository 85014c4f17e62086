// The frame log behind --log-frames: one line per frame shown, for checking
// a live run after the fact (tests, or a user chasing stutter).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/common/unique_handle.h"

namespace trevo {

struct FrameLogLine {
  std::int64_t frame = 0;     // the frame index shown
  std::int64_t position = 0;  // the stream sample the picture stood for when shown
  double wall = 0;            // seconds since the window opened
  std::int64_t behind = 0;    // frames the clock was ahead of the picture when shown
  int loudestBand = 0;        // the strongest band of the frame's record, channel 0
};

class FrameLog {
 public:
  // Creates (or replaces) the file and writes a header line starting "#".
  // Throws Error naming the file.
  explicit FrameLog(const std::filesystem::path& file);

  // "frame position wall behind band", space separated.
  void write(const FrameLogLine& line);
  // Flushes; throws Error naming the file when writing failed.
  void close();

 private:
  std::filesystem::path path_;
  UniqueHandle<std::FILE, std::fclose> file_;
};

}  // namespace trevo
