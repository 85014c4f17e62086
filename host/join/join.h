// Joining the parts of one render (trevo render --part K/N) into the whole,
// by stream copy: the parts' video, and the whole input's sound track that
// part 1 carries, encoded once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/messages.h"
#include "host/media/sound_format.h"

namespace trevo {

struct JoinJob {
  // In order; each a video file, or for PNG frames a frame pattern.
  std::vector<std::filesystem::path> parts;
  std::filesystem::path output;
  std::string format;  // --format: the container, whatever the name
  // The inputs the parts were rendered from, for the tags and (for several,
  // an album) the chapters; and for the sound track when part 1 has none
  // (then encoded here). None: part 1's tags and sound, if any.
  std::vector<std::filesystem::path> sound;
  std::optional<int> audioStream;
  Tags metadata;  // over the inputs' own tags; an empty value drops one
  bool overwrite = false;
};

struct JoinReport {
  std::int64_t frames = 0;
  double seconds = 0;  // wall time
};

// Checks what needs no file opened. Throws UsageError naming the option.
void checkJoin(const JoinJob& job);

// Writes the output under a temporary name, renamed on success: the
// parts' frames one after the other with their timestamps carried on, and
// part 1's sound track beside them (a
// PNG sequence's files numbered on, a YUV4MPEG2 stream with the first
// header alone), so that the result is the whole render's video. Parts
// must agree in codec, size and rate. Throws Error naming the part or
// file; then nothing is left behind.
JoinReport runJoin(const JoinJob& job, const MessageSink& warn);

}  // namespace trevo
