// The fixed sequence of render calls that framecheck makes, the audio of
// each, and the hash of a frame. Everything here is integer arithmetic, so
// every build of the host (Linux, 32-bit Windows) feeds the module the same
// bytes and prints the same lines for the same pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "module/module_abi.h"

namespace trevo::framecheck {

enum class AudioKind : std::uint8_t {
  Silence,   // every byte 0
  Sine,      // an integer sine on both channels, amplitude and pitch per frame
  Noise,     // every byte, header included, from a seeded generator
  Extremes,  // 0x80, 0xFF and 0x7F: the bytes a wrong signedness misreads
};

std::string_view name(AudioKind kind);

// The audio record of one frame: a function of the kind and the frame's
// index in the sequence only.
AudioFrame makeAudio(AudioKind kind, int frame);

// A buffer the host hands over. Pixels past the width in each row, and guard
// words before and after the image, start as the fill and must stay so.
struct BufferSpec {
  std::string_view name;
  int width;
  int height;
  int pitch;        // in words, at least the width
  bool patterned;   // false: all black; true: a non-black picture whose top
                    // byte is set in every word
  bool persistent;  // kept from frame to frame, never refilled (saturation)
};

// What happens in one step of the sequence.
enum class Call : std::uint8_t {
  Render,        // a render call that must answer 1
  NullPixels,    // a render call with a null pixel pointer: must answer 0
  NullAudio,     // a render call with a null audio record: must answer 0 and
                 // leave the buffer alone
  ExtraEntries,  // both extra entries, with and without arguments, before a
                 // render call
};

struct Step {
  int buffer;  // index into buffers()
  AudioKind audio;
  Call call;
};

std::span<const BufferSpec> buffers();
// The whole sequence, in order; the same on every run and every platform.
const std::vector<Step>& sequence();

// Guard words on each side of every image.
inline constexpr int kGuardWords = 64;

// The words a buffer holds before the first render call into it, guards
// included: kGuardWords + height * pitch + kGuardWords (a height of zero or
// less holds no image rows).
std::vector<std::uint32_t> initialWords(const BufferSpec& shape);

// FNV-1a, 64 bits, over the bytes of the words, low byte of each word first.
std::uint64_t fnv1a64(std::span<const std::uint32_t> words);

}  // namespace trevo::framecheck
