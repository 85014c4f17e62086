// What an album's tracks name: the tags over which the options' own go, the
// chapters (one a track, named by its title, at the exact joins) and the
// video's own tags.
#pragma once

#include <cstdint>
#include <vector>

#include "host/audio/album_source.h"
#include "host/encode/video_settings.h"
#include "host/media/sound_format.h"

namespace trevo {

// base with each of over's tags replacing the one of its key; an empty
// value drops it.
Tags tagsOver(Tags base, const Tags& over);

// A chapter for each track that starts before end (a working sample: the
// end of what was rendered), titled by its title tag or else its file's
// name without the extension.
std::vector<Chapter> albumChapters(const AlbumSource& album, std::int64_t end);

// The video's tags for an album of tracks whose first has firstTrack's
// tags: the album's (artist, date, genre, ...) without the track's title
// and number, and as title the album's name.
Tags albumVideoTags(const Tags& firstTrack);

}  // namespace trevo
