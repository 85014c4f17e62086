// A line per file: LUFS (or "-" for no sound), size, modification time in
// nanoseconds, stream (-1: FFmpeg's choice), then the absolute path to the
// end of the line.
#include "host/audio/loudness_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trevo {
namespace {

namespace fs = std::filesystem;

// Past this the file is rewritten with its newer half.
constexpr std::uintmax_t kMostBytes = 1 << 20;

std::optional<fs::path> cacheFile()
{
  fs::path folder;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = fs::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  return folder / "trevo" / "loudness";
}

struct Key {
  std::string path;
  long long size = 0;
  long long mtime = 0;
  int stream = -1;
};

std::optional<Key> keyOf(const fs::path& file, std::optional<int> audioStream)
{
  std::error_code ec;
  const fs::path absolute = fs::weakly_canonical(fs::absolute(file, ec), ec);
  struct stat st {};
  if (ec || ::stat(absolute.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::string path = absolute.string();
  if (path.find('\n') != std::string::npos) return std::nullopt;
  return Key{path, static_cast<long long>(st.st_size),
             static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, audioStream.value_or(-1)};
}

std::string lineOf(const Key& key, std::optional<double> lufs)
{
  char head[96];
  if (lufs) {
    std::snprintf(head, sizeof head, "%.17g %lld %lld %d ", *lufs, key.size, key.mtime, key.stream);
  } else {
    std::snprintf(head, sizeof head, "- %lld %lld %d ", key.size, key.mtime, key.stream);
  }
  return head + key.path + "\n";
}

}  // namespace

std::optional<std::optional<double>> cachedLoudness(const fs::path& file, std::optional<int> audioStream)
{
  const auto cache = cacheFile();
  const auto key = keyOf(file, audioStream);
  if (!cache || !key) return std::nullopt;
  std::ifstream in(*cache);
  std::optional<std::optional<double>> found;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string lufs;
    Key k;
    if (!(fields >> lufs >> k.size >> k.mtime >> k.stream)) continue;
    fields.get();
    std::getline(fields, k.path);
    if (k.path != key->path || k.size != key->size || k.mtime != key->mtime || k.stream != key->stream) continue;
    if (lufs == "-") {
      found = std::optional<double>{};
    } else {
      char* end = nullptr;
      const double value = std::strtod(lufs.c_str(), &end);
      if (end != lufs.c_str() && *end == '\0') found = std::optional<double>{value};
    }
    // The last line for a key is the newest.
  }
  return found;
}

void keepLoudness(const fs::path& file, std::optional<int> audioStream, std::optional<double> lufs)
{
  const auto cache = cacheFile();
  const auto key = keyOf(file, audioStream);
  if (!cache || !key) return;
  std::error_code ec;
  fs::create_directories(cache->parent_path(), ec);
  if (ec) return;
  const std::string line = lineOf(*key, lufs);
  if (fs::file_size(*cache, ec) > kMostBytes && !ec) {
    // The newer half, and this line, replace the file in one rename.
    std::ifstream in(*cache);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const fs::path fresh = cache->string() + "." + std::to_string(::getpid());
    {
      std::ofstream out(fresh, std::ios::trunc);
      for (std::size_t i = lines.size() / 2; i < lines.size(); ++i) out << lines[i] << '\n';
      out << line;
      if (!out) {
        fs::remove(fresh, ec);
        return;
      }
    }
    fs::rename(fresh, *cache, ec);
    if (ec) fs::remove(fresh, ec);
    return;
  }
  // One write of one short line in append mode: runs that keep at the same
  // time do not mix their lines.
  const int fd = ::open(cache->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace trevo
