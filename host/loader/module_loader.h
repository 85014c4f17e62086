// Loading trevo.svp as a media player does: by file name, through the
// platform's dynamic loader, and calling it only through its descriptor.
// Shared by every host program (Linux with dlopen, Windows with LoadLibrary).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "module/module_abi.h"

namespace trevo {

// Why a module could not be loaded; what() is one line that names the file.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a module is loaded. The module keeps one static scene per loaded
// image, and the platform loader hands out the same image for the same file,
// so two visualisers in one process would share (and scramble) one scene.
// Private loads a copy of the file, made in a private temporary folder and
// removed at unload, which the loader maps as an image of its own.
enum class ModuleInstance { Shared, Private };

// A loaded module. Move-only; the library is unloaded when the last owner
// goes. Every call goes through the descriptor's entry pointers.
class LoadedModule {
 public:
  // Loads the library, looks up QueryModule and checks the descriptor: a
  // known version (0), a display name and non-null entries. Throws
  // ModuleError for a missing file, a file that is not a library, a missing
  // QueryModule, a null descriptor, an unknown version or a null entry.
  explicit LoadedModule(const std::filesystem::path& file, ModuleInstance instance = ModuleInstance::Shared);
  ~LoadedModule();
  LoadedModule(LoadedModule&& other) noexcept;
  LoadedModule& operator=(LoadedModule&& other) noexcept;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  const ModuleDescriptor& descriptor() const noexcept { return *descriptor_; }
  std::string_view displayName() const noexcept { return descriptor_->displayName; }

  // The descriptor's entries.
  void init() const;
  // False when the module refused the frame (it answers 0).
  bool render(std::uint32_t* pixels, int width, int height, int pitch, const AudioFrame& audio) const;

 private:
  void release() noexcept;

  std::filesystem::path path_;
  std::filesystem::path privateCopy_;  // empty for a shared load
  void* handle_ = nullptr;
  const ModuleDescriptor* descriptor_ = nullptr;
};

// "trevo.svp" in the folder of the running executable.
std::filesystem::path defaultModulePath();

// The environment variable that names the module file for every host.
inline constexpr const char* kModuleVariable = "TREVO_MODULE";

// The places a host looks for the module when it is not told, in order:
// beside the program, then ../lib/trevo/ from the program's folder, where
// an installed tree (bin/, lib/trevo/) keeps it.
std::vector<std::filesystem::path> moduleSearchPaths(const std::filesystem::path& programFolder);

// The module file a host loads. A file the host was given (its --module) is
// the one, and so is a non-empty $TREVO_MODULE: a file named either way is
// never replaced by another when it is missing (LoadedModule reports a given
// one, this a variable's, naming the variable). Otherwise the first
// of moduleSearchPaths() that exists; when none does, throws ModuleError
// naming every place it looked and how to name the file (option: the host's
// own way, such as "--module PATH").
std::filesystem::path findModule(const std::optional<std::filesystem::path>& given, std::string_view option);

// The same with the environment and program folder passed in, for tests.
std::filesystem::path findModule(const std::optional<std::filesystem::path>& given,
                                 const std::optional<std::filesystem::path>& environment,
                                 const std::filesystem::path& programFolder, std::string_view option);

}  // namespace trevo
