// The element's module lookup, on the shared one.
#include "host/gstreamer/module_path.h"

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "host/loader/module_loader.h"

namespace trevo {

std::filesystem::path installedProgramFolder()
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&installedProgramFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::weakly_canonical(info.dli_fname, ec);
  return (self.parent_path() / TREVO_PROGRAMS_FROM_PLUGIN).lexically_normal();
}

std::filesystem::path elementModule(const std::string& property)
{
  std::optional<std::filesystem::path> given, environment;
  if (!property.empty()) given = property;
  if (const char* value = std::getenv(kModuleVariable); value != nullptr && *value != '\0') environment = value;
  return findModule(given, environment, installedProgramFolder(), "the module property");
}

}  // namespace trevo
