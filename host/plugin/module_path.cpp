// The plugins' module lookup, on the shared one.
#include "host/plugin/module_path.h"

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "host/loader/module_loader.h"

namespace trevo {

std::filesystem::path installedProgramFolder(const std::filesystem::path& programsFromPlugin)
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&installedProgramFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::weakly_canonical(info.dli_fname, ec);
  return (self.parent_path() / programsFromPlugin).lexically_normal();
}

std::filesystem::path pluginModule(const std::string& setting, const std::filesystem::path& programsFromPlugin,
                                   std::string_view option)
{
  std::optional<std::filesystem::path> given, environment;
  if (!setting.empty()) given = setting;
  if (const char* value = std::getenv(kModuleVariable); value != nullptr && *value != '\0') environment = value;
  return findModule(given, environment, installedProgramFolder(programsFromPlugin), option);
}

}  // namespace trevo
