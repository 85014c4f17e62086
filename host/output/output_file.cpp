// Temporary output names, the checks before a render, leftovers of killed
// runs, and the final rename that never replaces what it must not.
#include "host/output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "host/common/fnv1a.h"
#include "host/common/interrupt.h"
#include "host/common/quoted.h"

namespace trevo {

namespace {

namespace fs = std::filesystem;

// Room for the tag that a temporary name adds, with the process id at its
// longest (pid_t is 32 bits).
constexpr std::size_t kPidDigits = 10;
constexpr std::string_view kTag = ".trevo-";
constexpr std::string_view kPart = ".part";
// After the first missing frame of a sequence, how many more to look for:
// the writer may have been a few frames ahead when it stopped.
constexpr int kSequenceSlack = 16;

bool pathExists(const fs::path& p)
{
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

fs::path folderOf(const fs::path& target)
{
  const fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

std::size_t nameMaxOf(const fs::path& folder)
{
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : 255;
}

std::string hashText(std::string_view text)
{
  Fnv1a64 hash;
  hash.addBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash.value()));
  return hex;
}

// The first n bytes of text, less a UTF-8 sequence that n would cut.
std::string cutAt(const std::string& text, std::size_t n)
{
  if (n >= text.size()) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
  return text.substr(0, n);
}

// A process id that is certainly gone: kill(pid, 0) says so. One that is
// running, or that we may not signal, counts as alive.
bool processIsGone(long pid)
{
  if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Digits at the start of text, as a number (none: not digits, or too many).
std::optional<long> leadingPid(std::string_view text, std::size_t& length)
{
  length = 0;
  long value = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
    if (length == kPidDigits) return std::nullopt;
    value = value * 10 + (text[length] - '0');
    ++length;
  }
  if (length == 0) return std::nullopt;
  return value;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

[[noreturn]] void appeared(const fs::path& target)
{
  throw Error("output " + quoted(target) +
              " appeared while rendering (another run?) and was left as it was (use -y to overwrite)");
}

// Renames from to to; without overwrite, only while to does not exist, as
// one step where the file system allows it.
void place(const fs::path& from, const fs::path& to, bool overwrite)
{
  const auto failed = [&](int error) {
    throw Error("cannot rename " + quoted(from) + " to " + quoted(to) + ": " + std::strerror(error));
  };
  if (overwrite) {
    if (::rename(from.c_str(), to.c_str()) != 0) failed(errno);
    return;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) appeared(to);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) failed(errno);
  // A file system without RENAME_NOREPLACE: a hard link fails just as
  // surely when the name is taken.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return;
  }
  if (errno == EEXIST) appeared(to);
  // Nor hard links (FAT, some network file systems): the best left is to
  // look first.
  if (pathExists(to)) appeared(to);
  if (::rename(from.c_str(), to.c_str()) != 0) failed(errno);
}

std::string fileCount(std::size_t n)
{
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

}  // namespace

std::string temporaryName(const std::string& outputName, long pid, std::size_t nameMax)
{
  const std::size_t tag = 1 + kTag.size() + kPidDigits + kPart.size();
  std::string kept = outputName;
  if (outputName.size() + tag > nameMax) {
    std::string hash(1, '~');
    hash += hashText(outputName);
    kept = cutAt(outputName, nameMax > tag + hash.size() ? nameMax - tag - hash.size() : 0) + hash;
  }
  // Appended piece by piece: "." + std::string&& trips a false -Wrestrict
  // in GCC 12.
  std::string name(1, '.');
  name += kept;
  name += kTag;
  name += std::to_string(pid);
  name += kPart;
  return name;
}

FramePattern temporaryPattern(const FramePattern& output, long pid, std::size_t nameMax)
{
  const std::string head = std::string(kTag) + std::to_string(pid) + "-";
  const std::size_t tag = kTag.size() + kPidDigits + 1;
  const std::size_t longest = output.prefix.size() +
                              std::max<std::size_t>(static_cast<std::size_t>(output.width), kFrameDigits) +
                              output.suffix.size();
  if (tag + longest <= nameMax) return {head + output.prefix, output.width, output.suffix};
  // The frames are renamed by number, so the hidden names need not
  // resemble the real ones.
  return {head + "~" + hashText(output.prefix + "%d" + output.suffix) + "-", output.width, ".png"};
}

fs::path defaultOutputFor(const std::optional<fs::path>& input)
{
  if (!input) return "demo.mp4";
  if (*input == "-") {
    throw UsageError(
        "the input is standard input, which has no name: give the output with -o (-o - for standard output)");
  }
  const fs::path candidate = input->stem().string() + ".mp4";
  if (sameFile(candidate, *input)) return input->stem().string() + ".trevo.mp4";
  return candidate;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  std::error_code ea;
  std::error_code eb;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  return !ea && !eb && ca == cb;
}

bool isStreamOutput(const fs::path& output)
{
  if (output == "-") return true;
  struct stat s {};
  return ::stat(output.c_str(), &s) == 0 && (S_ISFIFO(s.st_mode) || S_ISCHR(s.st_mode));
}

FileLayout fileLayoutFor(OutputKind kind)
{
  switch (kind) {
    case OutputKind::Mp4:
      return FileLayout::OneFileIndexed;
    case OutputKind::PngSequence:
      return FileLayout::Sequence;
    default:
      return FileLayout::OneFile;
  }
}

void OutputFile::check(const fs::path& target, FileLayout layout, bool overwrite, const std::optional<fs::path>& input)
{
  if (input && *input != "-" && target != "-" && sameFile(target, *input)) {
    throw Error("output " + quoted(target) + " is the input; give another name with -o");
  }
  if (isStreamOutput(target)) {
    if (target == "-" && ::isatty(STDOUT_FILENO) != 0) {
      throw UsageError("-o -: standard output is a terminal; send it to a program, as in -o - | ffplay -");
    }
    if (layout == FileLayout::OneFileIndexed) {
      throw UsageError("-o " + quoted(target) +
                       ": .mp4 cannot be written to a pipe or device (it goes back to write its index); use "
                       "--format matroska");
    }
    return;
  }

  const fs::path folder = folderOf(target);
  std::error_code ec;
  if (!fs::exists(folder, ec)) throw Error("output folder " + quoted(folder) + " does not exist");
  if (!fs::is_directory(folder, ec)) throw Error("output folder " + quoted(folder) + " is not a folder");

  if (layout == FileLayout::Sequence) {
    const auto pattern = FramePattern::parse(target.filename().string());
    if (!pattern) throw Error(quoted(target) + ": not a frame pattern like frame%05d.png");
    if (overwrite) return;
    for (const std::string& name : namesIn(folder)) {
      if (pattern->frameOf(name)) {
        throw Error("output " + quoted(target.parent_path() / name) + " already exists (use -y to overwrite)");
      }
    }
    return;
  }
  if (fs::is_directory(target, ec)) throw Error("output " + quoted(target) + " is a folder");
  if (!overwrite && pathExists(target)) {
    throw Error("output " + quoted(target) + " already exists (use -y to overwrite)");
  }
}

OutputFile::OutputFile(fs::path target, FileLayout layout, bool overwrite, const std::optional<fs::path>& input,
                       const MessageSink& warn)
    : target_(std::move(target)), layout_(layout), overwrite_(overwrite)
{
  check(target_, layout_, overwrite_, input);
  if (isStreamOutput(target_)) {
    temporary_ = target_;
    direct_ = true;
    return;
  }

  const fs::path folder = folderOf(target_);
  const std::size_t nameMax = nameMaxOf(folder);
  const std::string outputName = target_.filename().string();
  if (layout_ == FileLayout::Sequence) pattern_ = FramePattern::parse(outputName);

  // Leftovers of this output from runs that were killed before their own
  // clean-up could run (SIGKILL, a power cut): exactly this output's hidden
  // names, and only those whose process is gone.
  std::vector<std::string> removed;
  for (const std::string& name : namesIn(folder)) {
    std::optional<long> pid;
    if (pattern_) {
      if (name.rfind(kTag, 0) != 0) continue;
      std::size_t digits = 0;
      pid = leadingPid(std::string_view(name).substr(kTag.size()), digits);
      if (!pid || !temporaryPattern(*pattern_, *pid, nameMax).frameOf(name)) continue;
    } else {
      const std::string head = temporaryName(outputName, 0, nameMax);
      const std::size_t fixed = head.size() - 1 - kPart.size();  // up to the pid
      if (name.compare(0, fixed, head, 0, fixed) != 0) continue;
      std::size_t digits = 0;
      pid = leadingPid(std::string_view(name).substr(fixed), digits);
      if (!pid || name != temporaryName(outputName, *pid, nameMax)) continue;
    }
    if (!processIsGone(*pid)) continue;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(folder / name, ec)) && fs::remove(folder / name, ec)) {
      removed.push_back(name);
    }
  }
  if (!removed.empty() && warn) {
    warn("removed " + fileCount(removed.size()) + " that a killed run of " + quoted(target_) + " left behind (" +
         quoted(fs::path(removed.front())) + (removed.size() > 1 ? ", ..." : "") + ")");
  }

  // Hidden, and tagged with our process id so that two runs never share one.
  const long pid = static_cast<long>(::getpid());
  fs::path probe;
  if (pattern_) {
    temporaryPattern_ = temporaryPattern(*pattern_, pid, nameMax);
    // The writer's pattern: the same numbering, %% for a literal percent.
    std::string escapedPrefix;
    std::string escapedSuffix;
    for (const char c : temporaryPattern_->prefix) escapedPrefix += c == '%' ? "%%" : std::string(1, c);
    for (const char c : temporaryPattern_->suffix) escapedSuffix += c == '%' ? "%%" : std::string(1, c);
    temporary_ =
        target_.parent_path() / (escapedPrefix + "%0" + std::to_string(temporaryPattern_->width) + "d" + escapedSuffix);
    probe = target_.parent_path() / temporaryPattern_->name(0);
    removal_ = std::make_unique<EmergencyRemoval>(target_.parent_path() / temporaryPattern_->prefix,
                                                  temporaryPattern_->width, temporaryPattern_->suffix);
  } else {
    temporary_ = target_.parent_path() / temporaryName(outputName, pid, nameMax);
    probe = temporary_;
    removal_ = std::make_unique<EmergencyRemoval>(temporary_);
  }

  // Creating the file now proves the folder writable, whoever we run as,
  // and keeps the name ours until the writer opens it. A file of that name
  // can only be from an earlier process that had our id.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    ::unlink(probe.c_str());
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    const int error = errno;
    removal_.reset();
    throw Error("output folder " + quoted(folder) + " is not writable (" + std::strerror(error) + ")");
  }
  ::close(fd);
}

OutputFile::~OutputFile()
{
  if (!committed_) removeTemporaries();
}

void OutputFile::removeTemporaries() noexcept
{
  if (direct_) return;
  if (!temporaryPattern_) {
    ::unlink(temporary_.c_str());
    return;
  }
  try {
    // The writer fills frames in order from 0, and a failed commit takes
    // them from the front: whatever is left lies before a short gap.
    int misses = 0;
    for (std::int64_t n = 0; misses <= kSequenceSlack; ++n) {
      if (::unlink((target_.parent_path() / temporaryPattern_->name(n)).c_str()) == 0) {
        misses = 0;
      } else {
        ++misses;
      }
    }
  } catch (...) {
    // Called from the destructor while another error is on its way out.
  }
}

void OutputFile::commit(std::int64_t frames, const MessageSink& warn)
{
  if (direct_) {
    committed_ = true;
    return;
  }
  // A stop signal now would leave some frames placed and some not: the
  // renames finish first.
  const InterruptHold hold;
  if (!pattern_) {
    place(temporary_, target_, overwrite_);
    committed_ = true;
    removal_.reset();
    return;
  }

  const fs::path folder = target_.parent_path();
  for (std::int64_t n = 0; n < frames; ++n) {
    try {
      place(folder / temporaryPattern_->name(n), folder / pattern_->name(n), overwrite_);
    } catch (...) {
      // Without -y the frames already placed took names that were free: take
      // them back, so that the folder is as it was.
      if (!overwrite_) {
        for (std::int64_t k = 0; k < n; ++k) ::unlink((folder / pattern_->name(k)).c_str());
      }
      throw;
    }
  }
  committed_ = true;
  removal_.reset();
  if (!overwrite_ || !warn) return;

  std::vector<std::int64_t> stale;
  for (const std::string& name : namesIn(folderOf(target_))) {
    if (const auto frame = pattern_->frameOf(name); frame && *frame >= frames) stale.push_back(*frame);
  }
  if (stale.empty()) return;
  std::sort(stale.begin(), stale.end());
  warn(quoted(target_) + ": " + fileCount(stale.size()) + " from an earlier run remain after the last frame written (" +
       pattern_->name(stale.front()) + (stale.size() > 1 ? " to " + pattern_->name(stale.back()) : "") + ")");
}

}  // namespace trevo
