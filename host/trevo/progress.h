// Progress of a render on standard error: a live bar on a terminal, a line
// every few seconds in a log. The live line always fits the terminal's
// width (read again when the window changes size), so it never wraps.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "host/common/frame_timing.h"

namespace trevo {

class Progress {
 public:
  // enabled false prints nothing at all (--quiet). On a terminal, watches
  // for SIGWINCH from then on.
  Progress(std::int64_t totalFrames, FrameRate rate, bool enabled, std::FILE* out = stderr);

  // The total becomes known (or a better estimate) once the audio has ended.
  void setTotal(std::int64_t totalFrames);

  // Cheap enough to call every frame: prints only when it is time to.
  void update(std::int64_t framesDone);
  // Before the frames, the first pass that measures the loudness: how much
  // of it is done, 0 to 1. Its time counts in the speed the frames show.
  void measuring(double done);
  // Ends the live bar's line.
  void finish();
  // Ends the live bar's line if it holds one, so that a message can have a
  // line of its own; the next update draws the bar again below it.
  void breakLine();

 private:
  using Clock = std::chrono::steady_clock;
  void print(std::int64_t framesDone, double elapsed);
  void readWidth();

  std::int64_t total_;
  FrameRate rate_;
  bool enabled_;
  bool live_;
  std::FILE* out_;
  int columns_ = 80;     // the terminal's width
  bool onLine_ = false;  // the live bar holds the current line
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
};

}  // namespace trevo
