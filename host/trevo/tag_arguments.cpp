// The tag options read into tags.
#include "host/trevo/tag_arguments.h"

#include <utility>

#include "host/common/error.h"

namespace trevo {

Tags tagsFromArguments(const std::vector<std::string>& metadata, const std::string& title, const std::string& artist,
                       const std::string& album)
{
  Tags tags;
  for (const std::string& tag : metadata) {
    const auto equals = tag.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw UsageError("--metadata \"" + tag + "\": expected KEY=VALUE, like date=1999");
    }
    tags.emplace_back(tag.substr(0, equals), tag.substr(equals + 1));
  }
  for (const auto& [key, value] : {std::pair{"title", &title}, {"artist", &artist}, {"album", &album}}) {
    if (!value->empty()) tags.emplace_back(key, *value);
  }
  return tags;
}

}  // namespace trevo
