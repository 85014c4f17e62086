// Output kinds from names and container names.
#include "host/output/output_kind.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "host/common/error.h"
#include "host/common/quoted.h"
#include "host/output/frame_pattern.h"

namespace trevo {

// A given format decides alone and the name is not looked at. Without one, the name is tested from
// the most special case to the plainest: "-", then a FIFO or device without an extension, then the
// lower-cased extension, where .png also depends on whether the name parses as a frame pattern.
OutputKind outputKindFor(const std::filesystem::path& output, const std::string& format)
{
  if (!format.empty()) {
    if (format == "matroska" || format == "mkv") return OutputKind::Matroska;
    if (format == "webm") return OutputKind::WebM;
    if (format == "mpegts" || format == "ts") return OutputKind::MpegTs;
    if (format == "y4m" || format == "yuv4mpegpipe") return OutputKind::Y4m;
    if (format == "mp4") return OutputKind::Mp4;
    throw UsageError("--format \"" + format + "\": not a container trevo writes (matroska, webm, mpegts, y4m, mp4)");
  }
  if (output == "-") return OutputKind::Matroska;
  std::string ext = output.extension().string();
  // A FIFO or a device named without an extension (/dev/null) streams like "-".
  std::error_code ec;
  // With ec given, status does not throw: an output that does not exist yet has another type and
  // goes on to its extension.
  const auto type = std::filesystem::status(output, ec).type();
  // A FIFO named out.webm keeps the kind of its extension.
  if (ext.empty() && (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::character)) {
    return OutputKind::Matroska;
  }
  // "CLIP.MP4" is matched as ".mp4". The unsigned char matters because tolower is undefined for
  // negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".mp4") return OutputKind::Mp4;
  if (ext == ".mkv") return OutputKind::Matroska;
  if (ext == ".webm") return OutputKind::WebM;
  if (ext == ".y4m") return OutputKind::Y4m;
  if (ext == ".png") {
    return FramePattern::parse(output.filename().string()) ? OutputKind::PngSequence : OutputKind::Png;
  }
  throw UsageError(quoted(output) + ": unknown output type \"" + ext +
                   "\" (use .mp4, .mkv, .webm, .y4m or a pattern like frame%05d.png)");
}

}  // namespace trevo
