// The module's descriptor, reached from JavaScript: the page and the tests
// call init and render through it, exactly as a native host does after
// QueryModule, with the pixels and the record in wasm memory.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "module/module_abi.h"

extern "C" const ModuleDescriptor* QueryModule();

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* trevoModuleName()
{
  return QueryModule()->displayName;
}

EMSCRIPTEN_KEEPALIVE void trevoModuleInit()
{
  QueryModule()->init();
}

// pixels: pitch * height words 0x00RRGGBB; audio: one AudioFrame (1,540
// bytes). Returns render's answer: 1 drawn, 0 refused.
EMSCRIPTEN_KEEPALIVE std::int32_t trevoModuleRender(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                                    std::int32_t pitch, const AudioFrame* audio)
{
  return QueryModule()->render(pixels, width, height, pitch, audio);
}

}  // extern "C"
