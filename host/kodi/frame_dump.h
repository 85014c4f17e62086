// The add-on's test switch: with TREVO_KODI_DUMP=DIR in Kodi's environment,
// each visualisation instance writes into a folder of its own, DIR/N (the
// first number not taken), what it did:
//   records     every audio record it passed to the module, 1,540 bytes each,
//               in order (as trevo render --records);
//   frames.txt  one line per frame it uploaded: the number of records passed
//               so far, the width, the height and the FNV-1a hash of the
//               words, in hex;
//   events.txt  one line per event: "start TITLE", "grid N" when the frame
//               grid starts again (N: records so far), "chunk COUNT NANOS" per
//               audio chunk (its samples per channel, the steady clock as it
//               came), "stop RENDERS" with the Render calls counted.
// Replaying the records through the module, from a fresh one, gives the
// uploaded frames. Without the variable nothing is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "module/module_abi.h"

namespace trevo {

class FrameDump {
 public:
  // From TREVO_KODI_DUMP; an empty dump when it is unset or its folder
  // cannot be written (then error() says why).
  static FrameDump fromEnvironment();

  bool active() const noexcept { return records_ != nullptr; }
  const std::string& error() const noexcept { return error_; }
  const std::filesystem::path& folder() const noexcept { return folder_; }

  void record(const AudioFrame& record);
  void uploaded(std::span<const std::uint32_t> words, int width, int height);
  void event(const std::string& line);

 private:
  struct Close {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  using File = std::unique_ptr<std::FILE, Close>;

  std::filesystem::path folder_;
  File records_, frames_, events_;
  std::int64_t recordCount_ = 0;
  std::string error_;
};

}  // namespace trevo
