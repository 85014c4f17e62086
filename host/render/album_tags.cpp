// Chapters and tags of an album.
#include "host/render/album_tags.h"

#include <algorithm>

namespace trevo {
namespace {

const std::string* find(const Tags& tags, const std::string& key)
{
  for (const auto& [name, value] : tags)
    if (name == key) return &value;
  return nullptr;
}

}  // namespace

Tags tagsOver(Tags base, const Tags& over)
{
  for (const auto& tag : over) {
    std::erase_if(base, [&](const auto& old) { return old.first == tag.first; });
    if (!tag.second.empty()) base.push_back(tag);
  }
  return base;
}

std::vector<Chapter> albumChapters(const AlbumSource& album, std::int64_t end)
{
  std::vector<Chapter> chapters;
  const auto& starts = album.starts();
  for (std::size_t i = 0; i < starts.size() && starts[i] < end; ++i) {
    const std::string* title = find(album.tags(i), "title");
    const std::int64_t chapterEnd = i + 1 < starts.size() ? std::min(starts[i + 1], end) : end;
    chapters.push_back({starts[i], chapterEnd, title && !title->empty() ? *title : album.file(i).stem().string()});
  }
  return chapters;
}

Tags albumVideoTags(const Tags& firstTrack)
{
  Tags tags;
  for (const auto& tag : firstTrack)
    if (tag.first != "title" && tag.first != "track") tags.push_back(tag);
  if (const std::string* album = find(firstTrack, "album")) tags.emplace_back("title", *album);
  return tags;
}

}  // namespace trevo
