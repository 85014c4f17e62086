// --screenshot-at: the window's picture as it is about to be shown, read
// back from the renderer and written as a PNG by the same writer as
// `trevo snapshot`, so the two can be compared pixel for pixel.
#pragma once

#include <SDL2/SDL.h>

#include <filesystem>

namespace trevo {

// Reads the renderer's whole output (call after drawing, before presenting)
// and writes it to file under a temporary name, renamed when complete.
// Throws Error naming the file.
void writeScreenshot(SDL_Renderer* renderer, const std::filesystem::path& file);

}  // namespace trevo
