// The loudness a first pass measured, kept in the user's cache folder
// ($XDG_CACHE_HOME/trevo/loudness, else ~/.cache/trevo/loudness) under the
// file's absolute path, size and modification time, so that a second render,
// snapshot or play of the same file does not measure it again. The cache is
// a convenience: a folder that cannot be made or a file that cannot be read
// or written only means measuring again.
#pragma once

#include <filesystem>
#include <optional>

namespace trevo {

// What was measured for the file's stream (none: FFmpeg's choice) as it is
// now; the inner none: no sound at all. None when it is not in the cache.
std::optional<std::optional<double>> cachedLoudness(const std::filesystem::path& file, std::optional<int> audioStream);

// Keeps what was measured for the file as it is now.
void keepLoudness(const std::filesystem::path& file, std::optional<int> audioStream, std::optional<double> lufs);

}  // namespace trevo
