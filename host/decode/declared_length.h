// The length a container states, when it knows rather than guesses: the one
// figure that shows a cut-off file as one that ends early. A pure reading of
// the opened container and, for WAV, of the header's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct AVFormatContext;
struct AVStream;

namespace trevo {

// Reads n bytes at offset into out; false when they are not all there (and
// always false for an input that can be read only once).
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t n)>;

// The data size SoX writes when it cannot go back to fill in the real one;
// its fact chunk then counts the whole blocks of that size.
inline constexpr std::uint32_t kSoxUnknownBytes = 0x7FFFF000u;

// A RIFF WAVE file states its data size in the header, but the demuxer clips
// it to the file's size, which hides a cut. The stated size, in bytes, when
// the header is plain RIFF and the writer filled it in.
std::optional<std::uint64_t> wavDataBytes(const ReadAt& readAt);

// Seconds of audio that the container states for stream: the WAV header's
// data size, else the stream's or the container's duration unless FFmpeg
// only estimated it from the bit rate. None when nothing is stated.
std::optional<double> declaredSeconds(const ReadAt& readAt, const AVFormatContext& format, const AVStream& stream);

}  // namespace trevo
