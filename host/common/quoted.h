// How messages show a file name: in double quotes, as given.
#pragma once

#include <filesystem>
#include <string>

namespace trevo {

inline std::string quoted(const std::filesystem::path& p)
{
  // Appended piece by piece: "\"" + std::string&& trips a false -Wrestrict
  // in GCC 12.
  std::string text(1, '"');
  text += p.string();
  text += '"';
  return text;
}

}  // namespace trevo
