// Loading trevo.svp as a media player does: by file name, through the
// platform's dynamic loader, and calling it only through its descriptor.
// Shared by every host program (Linux with dlopen, Windows with LoadLibrary).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Where a host looks for the module when it is not told: "trevo.svp" in the
// folder of the running executable.
std::filesystem::path defaultModulePath();

}  // namespace trevo
