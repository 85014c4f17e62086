// The words of an on-screen text: a template whose placeholders ({artist},
// {title}, {album}, {track}, {date}, or any other tag) are filled from the
// tags of the track playing.
#pragma once

#include <string>

#include "host/decode/sound_format.h"

namespace trevo {

// Replaces each {key} with the tag of that name (keys compared without
// case; a missing tag gives nothing). "{{" and "}}" stand for the braces
// themselves, and the two characters \n for a new line, which a command
// line makes awkward to type. A line whose placeholders all came out empty,
// or that holds nothing but spaces, is left out, so that an absent album or
// date takes no room; what remains of each line is trimmed of spaces.
std::string fillTemplate(const std::string& text, const Tags& tags);

}  // namespace trevo
