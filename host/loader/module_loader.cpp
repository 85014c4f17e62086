// The module loader: dlopen on Linux, LoadLibraryW on Windows, and the checks
// on the descriptor that make every later call through it safe.
#include "host/loader/module_loader.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace trevo {
namespace {

// The file as the user named it, in UTF-8 on every platform.
std::string shown(const std::filesystem::path& file)
{
  const std::u8string text = file.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what)
{
  throw ModuleError(shown(file) + ": " + what);
}

#ifdef _WIN32

std::string lastErrorText()
{
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length != 0 ? std::string(text, length) : "error " + std::to_string(code);
  LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.')) result.pop_back();
  return result;
}

void* openLibrary(const std::filesystem::path& file)
{
  // No "module not found" dialog boxes: a host reports the error itself.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryW(file.c_str());
  SetErrorMode(previous);
  if (handle == nullptr) fail(file, "not a loadable library (" + lastErrorText() + ")");
  return reinterpret_cast<void*>(handle);
}

QueryModuleEntry findQuery(void* handle)
{
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(handle), kQueryModuleName);
  QueryModuleEntry query = nullptr;
  static_assert(sizeof query == sizeof entry);
  std::memcpy(&query, &entry, sizeof query);
  return query;
}

void closeLibrary(void* handle)
{
  FreeLibrary(static_cast<HMODULE>(handle));
}

#else

void* openLibrary(const std::filesystem::path& file)
{
  // dlopen searches the library path for a bare name; a host means the file.
  const std::filesystem::path target = file.has_parent_path() ? file : "." / file;
  dlerror();
  // RTLD_NOW: a library with unresolved symbols fails here, with a reason,
  // rather than in the middle of a render call.
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::string reason = dlerror();
    // dlerror starts with the path itself; the message names it once.
    const std::string prefix = target.string() + ": ";
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
    fail(file, "not a loadable library (" + reason + ")");
  }
  return handle;
}

QueryModuleEntry findQuery(void* handle)
{
  void* symbol = dlsym(handle, kQueryModuleName);
  QueryModuleEntry query = nullptr;
  static_assert(sizeof query == sizeof symbol);
  std::memcpy(&query, &symbol, sizeof query);
  return query;
}

void closeLibrary(void* handle)
{
  dlclose(handle);
}

#endif

// Everything a host relies on before it makes the first call.
void checkDescriptor(const std::filesystem::path& file, const ModuleDescriptor* d)
{
  if (d == nullptr) fail(file, "QueryModule returned no descriptor");
  if (d->version != 0)
    fail(file, "unknown module interface version " + std::to_string(d->version) + " (this host knows version 0)");
  if (d->displayName == nullptr) fail(file, "the descriptor has no display name");
  const std::pair<const char*, bool> entries[] = {
      {"init", d->init != nullptr},
      {"render", d->render != nullptr},
      {"extraEntry1", d->extraEntry1 != nullptr},
      {"extraEntry2", d->extraEntry2 != nullptr},
  };
  for (const auto& [name, present] : entries)
    if (!present) fail(file, std::string("the descriptor's ") + name + " entry is null");
}

// A copy of the module in a folder of its own, for a private image.
std::filesystem::path makePrivateCopy(const std::filesystem::path& file)
{
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) fail(file, "no temporary folder for a private copy (" + ec.message() + ")");
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        base / ("trevo-module-" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1)));
    if (!std::filesystem::create_directory(folder, ec)) {
      if (ec) fail(file, "cannot make a private copy (" + ec.message() + ")");
      continue;  // taken by an earlier run
    }
    const std::filesystem::path copy = folder / file.filename();
    std::filesystem::copy_file(file, copy, ec);
    if (ec) {
      std::filesystem::remove_all(folder, ec);
      fail(file, "cannot make a private copy (" + ec.message() + ")");
    }
    return copy;
  }
  fail(file, "cannot make a private copy (no free temporary name)");
}

void removePrivateCopy(const std::filesystem::path& copy) noexcept
{
  std::error_code ec;
  std::filesystem::remove_all(copy.parent_path(), ec);
}

}  // namespace

LoadedModule::LoadedModule(const std::filesystem::path& file, ModuleInstance instance) : path_(file)
{
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) fail(file, "no such module file");
  if (std::filesystem::is_directory(status)) fail(file, "is a folder, not a module file");

  if (instance == ModuleInstance::Private) privateCopy_ = makePrivateCopy(file);
  try {
    handle_ = openLibrary(privateCopy_.empty() ? file : privateCopy_);
  } catch (...) {
    if (!privateCopy_.empty()) removePrivateCopy(privateCopy_);
    throw;
  }
  try {
    const QueryModuleEntry query = findQuery(handle_);
    if (query == nullptr) fail(file, std::string("not a trevo module (it exports no ") + kQueryModuleName + ")");
    const ModuleDescriptor* descriptor = query();
    checkDescriptor(file, descriptor);
    descriptor_ = descriptor;
  } catch (...) {
    release();
    throw;
  }
}

void LoadedModule::release() noexcept
{
  if (handle_ != nullptr) closeLibrary(handle_);
  handle_ = nullptr;
  if (!privateCopy_.empty()) removePrivateCopy(privateCopy_);
  privateCopy_.clear();
}

LoadedModule::~LoadedModule()
{
  release();
}

LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : path_(std::move(other.path_)),
      privateCopy_(std::exchange(other.privateCopy_, {})),
      handle_(std::exchange(other.handle_, nullptr)),
      descriptor_(std::exchange(other.descriptor_, nullptr))
{}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept
{
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    privateCopy_ = std::exchange(other.privateCopy_, {});
    handle_ = std::exchange(other.handle_, nullptr);
    descriptor_ = std::exchange(other.descriptor_, nullptr);
  }
  return *this;
}

void LoadedModule::init() const
{
  descriptor_->init();
}

bool LoadedModule::render(std::uint32_t* pixels, int width, int height, int pitch, const AudioFrame& audio) const
{
  return descriptor_->render(pixels, width, height, pitch, &audio) != 0;
}

std::filesystem::path defaultModulePath()
{
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw ModuleError("cannot find the running program's folder: " + lastErrorText());
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::filesystem::path(buffer).parent_path() / "trevo.svp";
#else
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw ModuleError("/proc/self/exe: cannot find the running program (" + ec.message() + ")");
  return self.parent_path() / "trevo.svp";
#endif
}

std::vector<std::filesystem::path> moduleSearchPaths(const std::filesystem::path& programFolder)
{
  return {programFolder / "trevo.svp", (programFolder / ".." / "lib" / "trevo" / "trevo.svp").lexically_normal()};
}

std::filesystem::path findModule(const std::optional<std::filesystem::path>& given,
                                 const std::optional<std::filesystem::path>& environment,
                                 const std::filesystem::path& programFolder, std::string_view option)
{
  if (given) return *given;
  if (environment && !environment->empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(*environment, ec))
      throw ModuleError(std::string(kModuleVariable) + "=" + shown(*environment) + ": no such module file");
    return *environment;
  }
  const auto places = moduleSearchPaths(programFolder);
  std::string looked;
  for (const auto& place : places) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(place, ec)) return place;
    looked += (looked.empty() ? "" : ", ") + shown(place);
  }
  throw ModuleError("trevo.svp not found; looked in " + looked + " (name the file with " + std::string(option) +
                    " or " + kModuleVariable + ")");
}

std::filesystem::path findModule(const std::optional<std::filesystem::path>& given, std::string_view option)
{
  if (given) return *given;
  std::optional<std::filesystem::path> environment;
  if (const char* value = std::getenv(kModuleVariable); value != nullptr && *value != '\0') environment = value;
  return findModule(std::nullopt, environment, defaultModulePath().parent_path(), option);
}

}  // namespace trevo

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// The module allocates its camera in init and, by design, never frees it: its
// state lives as long as the library. Unloading the library drops the only
// pointers to it, which LeakSanitizer would report in every host that loads
// and unloads a module; the allocation is the module's, not a host's leak.
// Fontconfig, under the text over the frame, loses a few of its patterns
// while matching fonts: its own, and not ours to fix.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:trevo::LoadedModule::init\nleak:trevo::runModuleInit\nleak:libfontconfig.so\n";
}
// ...and says nothing about it: a host's standard error is for its own lines.
extern "C" const char* __lsan_default_options()
{
  return "print_suppressions=0";
}
#endif
