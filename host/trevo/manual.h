// The manual page trevo(1), written from the same option definitions that
// --help prints, so that the two never tell different stories. The build
// runs `trevo --manual` and installs what it writes as trevo.1.gz.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace trevo {

// Text set in roff: backslashes and dashes escaped, no line starting with a
// control character, lines joined into one paragraph (help texts break
// their lines for the terminal; the pager fills them itself).
std::string roffText(std::string_view text);

// The page in man(7) roff for app, whose subcommands are trevo's commands:
// each command's usage, description, arguments and options (their names,
// values and defaults as --help shows them), and its footer as it is
// written; hidden options left out, as --help leaves them out. date: the
// release's, as YYYY-MM-DD.
std::string manualPage(const CLI::App& app, std::string_view version, std::string_view date);

}  // namespace trevo
