// The element's module lookup.
#include "host/gstreamer/module_path.h"

#include <cstdlib>
#include <system_error>

namespace trevo {

std::filesystem::path installedModulePath()
{
  return TREVO_INSTALLED_MODULE;
}

std::optional<std::filesystem::path> elementDefaultModule()
{
  if (const char* named = std::getenv("TREVO_MODULE"); named != nullptr && *named != '\0') {
    return std::filesystem::path(named);
  }
  std::error_code ec;
  if (std::filesystem::exists(installedModulePath(), ec)) return installedModulePath();
  return std::nullopt;
}

}  // namespace trevo
