// Small stand-ins for trevo.svp, one per way a module can be wrong. Which one
// this build is comes from FAKE_KIND; FAKE_GOOD is a working module whose
// entries leave marks that the loader tests can read back.
#include <cstdint>

#include "module/module_abi.h"

#define FAKE_GOOD 0
#define FAKE_NULL_DESCRIPTOR 1
#define FAKE_BAD_VERSION 2
#define FAKE_NULL_NAME 3
#define FAKE_NULL_RENDER 4
#define FAKE_NULL_EXTRA 5
#define FAKE_NO_QUERY 6

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

int initCalls = 0;

void fakeInit()
{
  ++initCalls;
}

// Pixel 0 gets the init count and the first sample, so a test sees that the
// call went through with its arguments; a zero width is refused.
[[maybe_unused]] std::int32_t fakeRender(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                         std::int32_t pitch, const AudioFrame* audio)
{
  if (pixels == nullptr || audio == nullptr || width <= 0) return 0;
  pixels[0] = static_cast<std::uint32_t>(initCalls * 1000 + audio->samples[0][0]);
  pixels[1] = static_cast<std::uint32_t>(height * 10000 + pitch);
  return 1;
}

std::int32_t fakeExtra(...)
{
  return 1;
}

[[maybe_unused]] const ModuleDescriptor descriptor = {
#if FAKE_KIND == FAKE_BAD_VERSION
    3,
#else
    0,
#endif
#if FAKE_KIND == FAKE_NULL_NAME
    nullptr,
#else
    "fake module",
#endif
    7,         fakeInit,
#if FAKE_KIND == FAKE_NULL_RENDER
    nullptr,
#else
    fakeRender,
#endif
    fakeExtra,
#if FAKE_KIND == FAKE_NULL_EXTRA
    nullptr,
#else
    fakeExtra,
#endif
};

}  // namespace

#if FAKE_KIND == FAKE_NO_QUERY
FAKE_EXPORT const ModuleDescriptor* QueryPlugin()
{
  return &descriptor;
}
#elif FAKE_KIND == FAKE_NULL_DESCRIPTOR
FAKE_EXPORT const ModuleDescriptor* QueryModule()
{
  return nullptr;
}
#else
FAKE_EXPORT const ModuleDescriptor* QueryModule()
{
  return &descriptor;
}
#endif
