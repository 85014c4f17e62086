// What an output is, from its name or --format: the container (or PNG
// files) that the writer makes of it.
#pragma once

#include <filesystem>
#include <string>

namespace trevo {

enum class OutputKind { Mp4, Matroska, WebM, PngSequence, Png, Y4m, MpegTs };

// What an output asks for: the container named by format (--format:
// matroska, webm, mpegts, y4m or mp4) when given, else Matroska for "-"
// (standard output) and for a FIFO or device without an extension, else
// the extension; a .png name holding a frame pattern (frame%05d.png) is a
// sequence. Throws UsageError naming the file or format for anything else.
OutputKind outputKindFor(const std::filesystem::path& output, const std::string& format = {});

inline bool isPng(OutputKind kind)
{
  return kind == OutputKind::PngSequence || kind == OutputKind::Png;
}
inline bool hasAudio(OutputKind kind)
{
  return !isPng(kind) && kind != OutputKind::Y4m;
}

}  // namespace trevo
