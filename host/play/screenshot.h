// --screenshot-at: the window's picture as it is about to be shown, read
// back from the renderer and written as a PNG by the same writer as
// `trevo snapshot`, so the two can be compared pixel for pixel.
#pragma once

#include <SDL2/SDL.h>

#include <filesystem>
#include <optional>

#include "host/common/messages.h"

namespace trevo {

// Checks, before playing, that file can be written (its folder exists, it
// is not the input). Throws Error naming the file.
void checkScreenshot(const std::filesystem::path& file, const std::optional<std::filesystem::path>& input);

// Reads the renderer's whole output (call after drawing, before presenting)
// and writes it to file under a temporary name, renamed when complete; an
// existing file is replaced. Throws Error naming the file.
void writeScreenshot(SDL_Renderer* renderer, const std::filesystem::path& file,
                     const std::optional<std::filesystem::path>& input, const MessageSink& warn);

}  // namespace trevo
