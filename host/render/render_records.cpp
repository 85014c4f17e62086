// The records under their temporary name.
#include "host/render/render_records.h"

namespace trevo {

RenderRecords::RenderRecords(const std::filesystem::path& target, bool overwrite,
                             const std::optional<std::filesystem::path>& input, const MessageSink& warn)
    : output_(target, FileLayout::OneFile, overwrite, input, warn), file_(output_.writePath(), target)
{}

}  // namespace trevo
