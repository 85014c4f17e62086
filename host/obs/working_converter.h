// OBS's audio as the working audio: planar float at the canvas's audio rate
// (48 kHz by default) with OBS's channels, converted by libswresample to
// 44,100 Hz stereo, as the decoder converts a file (mono to both sides at
// full level, more channels mixed down).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace trevo {

class WorkingConverter {
 public:
  WorkingConverter();
  ~WorkingConverter();
  WorkingConverter(const WorkingConverter&) = delete;
  WorkingConverter& operator=(const WorkingConverter&) = delete;

  // Converts frames samples of each of `channels` planes at `rate` Hz and
  // appends what comes out to left and right. A rate or channel count other
  // than the last call's starts a new conversion (what the old one still
  // held is dropped). Throws Error for a format it cannot convert.
  void convert(const float* const* planes, int channels, int rate, int frames, std::vector<float>& left,
               std::vector<float>& right);

  // Working samples the conversion holds back (its filter's delay): the
  // last sample appended is this many working samples older than the last
  // one given.
  std::int64_t delay() const;

  // Forgets what the conversion holds; the next call starts afresh.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
