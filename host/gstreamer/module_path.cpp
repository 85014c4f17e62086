// The element's module lookup.
#include "host/gstreamer/module_path.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace trevo {

std::filesystem::path installedModulePath()
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&installedModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::weakly_canonical(info.dli_fname, ec);
  return (self.parent_path() / TREVO_MODULE_FROM_PLUGIN / "trevo.svp").lexically_normal();
}

std::optional<std::filesystem::path> elementDefaultModule()
{
  if (const char* named = std::getenv("TREVO_MODULE"); named != nullptr && *named != '\0') {
    return std::filesystem::path(named);
  }
  const std::filesystem::path installed = installedModulePath();
  std::error_code ec;
  if (!installed.empty() && std::filesystem::exists(installed, ec)) return installed;
  return std::nullopt;
}

}  // namespace trevo
