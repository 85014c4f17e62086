// Loads a private copy of trevo.svp with the platform's loader. Each copy is
// a library of its own with its own module state, as fresh as at load, so
// tests that compare two runs of the module need not share one.
#pragma once

#include <dlfcn.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "module/module_abi.h"

namespace trevo::test {

class ModuleCopy {
 public:
  ModuleCopy()
  {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("trevo-module-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    const auto file = dir_ / "trevo.svp";
    std::filesystem::copy_file(TREVO_MODULE_FILE, file);
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    query_ = reinterpret_cast<QueryModuleEntry>(::dlsym(handle_, kQueryModuleName));
    if (query_ == nullptr) throw std::runtime_error("no QueryModule");
  }
  // The library stays loaded: unloading it would leave the leak checker
  // unable to name the camera blocks that the module keeps by design.
  ~ModuleCopy()
  {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;

  QueryModuleEntry query() const { return query_; }
  const ModuleDescriptor& descriptor() const { return *query_(); }
  void* symbol(const char* name) const { return ::dlsym(handle_, name); }

 private:
  std::filesystem::path dir_;
  void* handle_ = nullptr;
  QueryModuleEntry query_ = nullptr;
};

}  // namespace trevo::test
