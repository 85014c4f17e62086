// The words of an on-screen text: a template whose placeholders ({artist},
// {title}, {album}, {track}, {date}, or any other tag) are filled from the
// tags of the track playing.
#pragma once

#include <string>
#include <vector>

#include "host/media/sound_format.h"

namespace trevo {

// Replaces each {key} with the tag of that name (keys compared without
// case; a missing tag gives nothing). "{{" and "}}" stand for the braces
// themselves, the two characters \n for a new line, which a command line
// makes awkward to type, and \\ for a backslash (so \\n is a backslash
// and an n). A line whose placeholders all came out empty,
// or that holds nothing but spaces, is left out, so that an absent album or
// date takes no room; what remains of each line is trimmed of spaces.
std::string fillTemplate(const std::string& text, const Tags& tags);

// What in a template is likely a mistake, a line each for main to show: a
// brace without its partner ("{artist", "title}"), and a placeholder that
// names no tag that trevo copies nor one that tags holds ("{artst}").
std::vector<std::string> templateWarnings(const std::string& text, const Tags& tags);

}  // namespace trevo
