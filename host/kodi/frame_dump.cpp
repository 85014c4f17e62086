// The test switch's files.
#include "host/kodi/frame_dump.h"

#include <cinttypes>
#include <cstdlib>
#include <system_error>

#include "host/common/fnv1a.h"

namespace trevo {

FrameDump FrameDump::fromEnvironment()
{
  FrameDump dump;
  const char* dir = std::getenv("TREVO_KODI_DUMP");
  if (dir == nullptr || *dir == '\0') return dump;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The first free number: every instance, in Kodi's run or across runs,
  // keeps its own files.
  for (int n = 0; n < 10000; ++n) {
    const std::filesystem::path folder = std::filesystem::path(dir) / std::to_string(n);
    if (std::filesystem::create_directory(folder, ec)) {
      dump.folder_ = folder;
      break;
    }
  }
  if (dump.folder_.empty()) {
    dump.error_ = std::string("TREVO_KODI_DUMP ") + dir + ": cannot make a folder in it";
    return dump;
  }
  dump.records_.reset(std::fopen((dump.folder_ / "records").c_str(), "wb"));
  dump.frames_.reset(std::fopen((dump.folder_ / "frames.txt").c_str(), "w"));
  dump.events_.reset(std::fopen((dump.folder_ / "events.txt").c_str(), "w"));
  if (!dump.records_ || !dump.frames_ || !dump.events_) {
    dump.error_ = "TREVO_KODI_DUMP " + dump.folder_.string() + ": cannot write in it";
    dump.records_.reset();
  }
  return dump;
}

void FrameDump::record(const AudioFrame& record)
{
  if (!active()) return;
  std::fwrite(&record, sizeof record, 1, records_.get());
  ++recordCount_;
}

void FrameDump::uploaded(std::span<const std::uint32_t> words, int width, int height)
{
  if (!active()) return;
  Fnv1a64 hash;
  hash.addWords(words);
  std::fprintf(frames_.get(), "%" PRId64 " %d %d %016" PRIx64 "\n", recordCount_, width, height, hash.value());
  // Flushed as it goes: Kodi may be killed by the test at any point.
  std::fflush(records_.get());
  std::fflush(frames_.get());
}

void FrameDump::event(const std::string& line)
{
  if (!active()) return;
  std::fprintf(events_.get(), "%s\n", line.c_str());
  std::fflush(events_.get());
}

}  // namespace trevo
