// The binary interface between trevo.svp and the host that loads it: the
// descriptor that QueryModule returns and the audio record of every frame.
// Hosts include this header and nothing else of the module.
#pragma once

#include <cstddef>
#include <cstdint>

// The module's calls use the platform's default C calling convention, so the
// caller removes what it pushed: an extra entry may be called with any
// arguments at all.
extern "C" {

// One frame's audio, as the host passes it to every render call. Every byte
// is signed: a stored 0xFF is -1 and 0x80 is -128.
struct AudioFrame {
  std::int32_t header;          // host data; the module never reads it
  std::int8_t samples[2][512];  // two channels of waveform
  std::int8_t bands[2][256];    // two channels of spectrum
};

using InitEntry = void (*)();
using RenderEntry = std::int32_t (*)(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                                     const AudioFrame* audio);
using ExtraEntry = std::int32_t (*)(...);

// Seven fields in this order. On a 32-bit target every field is 4 bytes and
// the record is 28 bytes with nothing between the fields; a 64-bit build lays
// the pointers out with their natural alignment.
struct ModuleDescriptor {
  std::int32_t version;        // interface version: 0
  const char* displayName;     // zero-terminated, static
  std::uint32_t requiredData;  // the host's bit mask: 7
  InitEntry init;              // call once before the first render
  RenderEntry render;          // once per video frame; 1 drawn, 0 refused
  ExtraEntry extraEntry1;      // answers 1, does nothing
  ExtraEntry extraEntry2;      // the same function
};

// The module's one export, looked up by this undecorated name.
using QueryModuleEntry = const ModuleDescriptor* (*)();
inline constexpr const char kQueryModuleName[] = "QueryModule";

}  // extern "C"

static_assert(sizeof(AudioFrame) == 1540);
static_assert(offsetof(AudioFrame, samples) == 4);
static_assert(offsetof(AudioFrame, bands) == 1028);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ModuleDescriptor) == 28);
static_assert(offsetof(ModuleDescriptor, displayName) == 4);
static_assert(offsetof(ModuleDescriptor, requiredData) == 8);
static_assert(offsetof(ModuleDescriptor, init) == 12);
static_assert(offsetof(ModuleDescriptor, render) == 16);
static_assert(offsetof(ModuleDescriptor, extraEntry1) == 20);
static_assert(offsetof(ModuleDescriptor, extraEntry2) == 24);
#endif
