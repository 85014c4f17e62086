// Screenshots of the live window.
#include "host/play/screenshot.h"

#include <cstdint>
#include <vector>

#include "host/common/quoted.h"
#include "host/encode/video_writer.h"
#include "host/output/output_file.h"
#include "host/play/sdl_handles.h"

namespace trevo {

void checkScreenshot(const std::filesystem::path& file, const std::optional<std::filesystem::path>& input)
{
  OutputFile::check(file, FileLayout::OneFile, true, input);
}

void writeScreenshot(SDL_Renderer* renderer, const std::filesystem::path& file,
                     const std::optional<std::filesystem::path>& input, const MessageSink& warn)
{
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) sdl::fail("--screenshot-at " + quoted(file));
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // RGB888 is the module's own word, 0x00RRGGBB.
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) != 0) {
    sdl::fail("--screenshot-at " + quoted(file) + ": reading the window");
  }
  OutputFile output(file, FileLayout::OneFile, true, input, warn);
  VideoWriter writer(output.writePath(), OutputKind::Png, VideoSettings{width, height, FrameRate{}, {}, {}});
  writer.writeVideoFrame(pixels.data(), width);
  writer.finish();
  output.commit(1, warn);
}

}  // namespace trevo
