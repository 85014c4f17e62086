// Faults during a render, as one table: each row starts trevo on a small
// input, applies its fault (a signal by process id, a file or a rival run
// that takes the output meanwhile, a closed pipe, a long name, a FIFO, a
// module that crashes) and checks the exit status, the one line, the
// folder's contents before and after, and what became of existing files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/trevo_harness.h"

namespace fs = std::filesystem;
using trevo::test::ScratchFolder;

namespace {

// Seconds of the audio fed through a pipe (fed.wav, made that long in
// CMakeLists.txt), and how much of it goes in before the fault: enough for
// the decoder to start, so the render is mid-way.
constexpr double kFedSeconds = 4;
constexpr double kFedBeforeFault = 3;

std::string readFile(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& file, const std::string& bytes)
{
  std::ofstream(file, std::ios::binary) << bytes;
}

void putU32(std::string& bytes, std::size_t at, std::uint32_t v)
{
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The fixtures every row starts from, made at build time: one second of
// tone, and kFedSeconds of it to feed through pipes.
struct Fixtures {
  std::string tone = readFile(FAULT_TONE);
  std::string fed = readFile(FAULT_FED);
};

const Fixtures& fixtures()
{
  static const Fixtures read;
  return read;
}

// The fed WAV as a streaming writer leaves it (ffmpeg -f wav -, sox -t wav -):
// the RIFF and data sizes say size (0xFFFFFFFF, 0 or 0x7FFFF000), not the
// real length; SoX adds a fact chunk that counts the blocks of that size.
std::string streamedWav(std::uint32_t size, bool factChunk)
{
  std::string bytes = fixtures().fed;
  std::size_t data = bytes.find("data", 12);
  if (data == std::string::npos) return bytes;
  if (factChunk) {
    std::string fact = "fact" + std::string(8, '\0');
    putU32(fact, 4, 4);
    putU32(fact, 8, size / 4);  // 16-bit stereo blocks
    bytes.insert(data, fact);
    data += fact.size();
  }
  putU32(bytes, 4, size);
  putU32(bytes, data + 4, size);
  return bytes;
}

// One pipe; both ends closed on exec, as the harness duplicates what it needs.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe()
  {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe()
  {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead()
  {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite()
  {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

void writeAll(int fd, std::string_view bytes)
{
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;  // the program is gone: the rest has no reader
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string readAll(int fd)
{
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// How the audio reaches the program.
enum class Feed {
  File,   // tone.wav, one second, read as a file
  Stdin,  // the streamed WAV through a pipe on standard input ("-")
  Fifo,   // the same through the FIFO "feed" beside the folder
};

enum class Fault {
  None,
  Signal,        // the row's signal, sent by process id mid-render
  FileAppears,   // someone writes the output mid-render
  RivalRender,   // another trevo renders the same output to the end meanwhile
  ClosedStderr,  // standard error is a pipe nobody reads
  ClosedStdout,  // standard output is a pipe nobody reads
  ReadStdout,    // standard output is a pipe read to the end
  ReadFifo,      // the output is the FIFO "out.mkv", read to the end
};

struct FaultRun {
  const char* label;
  Feed feed;
  Fault fault;
  // Arguments after "render INPUT"; "@name" is name in the folder.
  std::vector<std::string> args;
  int status;
  // What the one line on standard error holds (empty: no line at all).
  std::vector<std::string> says = {};
  // The folder afterwards: what was there, plus these, less those.
  std::vector<std::string> adds = {};
  std::vector<std::string> removes = {};
  // Files that must hold a video afterwards (written or atomically replaced).
  std::vector<std::string> videos = {};
  std::function<void(const ScratchFolder&)> setup = nullptr;
  int signal = 0;
  std::uint32_t wavSize = 0xFFFFFFFFu;
  bool factChunk = false;
  bool inFolder = false;  // run inside the folder (for the default name)
  // The input for Feed::File, "@name" in the folder; empty: tone.wav.
  std::string input = {};
};

void PrintTo(const FaultRun& r, std::ostream* os)
{
  *os << r.label;
}

// What setups leave in the folder, and what some rows must find untouched.
const std::string kKept = "an older file that must stay as it is";
const std::string kTheirs = "written by someone else during the render";

void existingOutput(const ScratchFolder& d)
{
  writeFile(d / "out.mp4", kKept);
}

// A user's video with sound, the input of the name rows.
void videoClip(const ScratchFolder& d)
{
  trevo::test::makeAudio(d / "clip.mp4", "sine=frequency=220:duration=1", {"-c:a", "aac"});
}

std::string longName()
{
  return std::string(246, 'l') + ".mp4";  // 250 bytes: a valid name, as touch shows
}

// f000.png and on, as the pattern f%03d.png names them.
std::vector<std::string> frameNames(int from, int to)
{
  std::vector<std::string> names;
  for (int n = from; n < to; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.png", n);
    names.emplace_back(name);
  }
  return names;
}

FaultRun stopSignal(const char* name, int signal)
{
  return {.label = name,
          .feed = Feed::Stdin,
          .fault = Fault::Signal,
          .args = {"-o", "@out.mp4"},
          .status = 128 + signal,
          .says = {"interrupted (" + std::string(name) + ")"},
          .signal = signal};
}

const FaultRun kRuns[] = {
    // Every stop signal: nothing left, 128 + n, the signal named.
    stopSignal("SIGHUP", SIGHUP),
    stopSignal("SIGINT", SIGINT),
    stopSignal("SIGQUIT", SIGQUIT),
    stopSignal("SIGTERM", SIGTERM),
    stopSignal("SIGUSR1", SIGUSR1),
    stopSignal("SIGUSR2", SIGUSR2),
    stopSignal("SIGALRM", SIGALRM),
    stopSignal("SIGXCPU", SIGXCPU),
    stopSignal("SIGXFSZ", SIGXFSZ),
    stopSignal("SIGVTALRM", SIGVTALRM),
    stopSignal("SIGPROF", SIGPROF),
    {.label = "SignalLeavesAnExistingOutputAlone",
     .feed = Feed::Stdin,
     .fault = Fault::Signal,
     .args = {"-o", "@out.mp4", "-y"},
     .status = 128 + SIGTERM,
     .says = {"interrupted (SIGTERM)"},
     .setup = existingOutput,
     .signal = SIGTERM},
    // A closed pipe is no reason to stop: SIGPIPE is ignored.
    {.label = "SigpipeIsIgnored",
     .feed = Feed::Stdin,
     .fault = Fault::Signal,
     .args = {"-o", "@out.mp4"},
     .status = 0,
     .adds = {"out.mp4"},
     .videos = {"out.mp4"},
     .signal = SIGPIPE},

    // The output taken while rendering.
    {.label = "FileAppearsWithoutY",
     .feed = Feed::Stdin,
     .fault = Fault::FileAppears,
     .args = {"-o", "@out.mp4"},
     .status = 1,
     .says = {"out.mp4", "appeared", "-y"},
     .adds = {"out.mp4"}},
    {.label = "FileAppearsWithY",
     .feed = Feed::Stdin,
     .fault = Fault::FileAppears,
     .args = {"-o", "@out.mp4", "-y"},
     .status = 0,
     .adds = {"out.mp4"},
     .videos = {"out.mp4"}},
    {.label = "RivalRenderWins",
     .feed = Feed::Stdin,
     .fault = Fault::RivalRender,
     .args = {"-o", "@out.mp4"},
     .status = 1,
     .says = {"out.mp4", "appeared"},
     .adds = {"out.mp4"},
     .videos = {"out.mp4"}},
    {.label = "ExistingOutputReplacedWithY",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4", "-y"},
     .status = 0,
     .videos = {"out.mp4"},
     .setup = existingOutput},

    // Closed pipes and standard output.
    {.label = "ClosedStderrStopsProgressQuietly",
     .feed = Feed::File,
     .fault = Fault::ClosedStderr,
     .args = {"-o", "@out.mp4"},
     .status = 0,
     .adds = {"out.mp4"},
     .videos = {"out.mp4"}},
    {.label = "ClosedVideoPipe",
     .feed = Feed::File,
     .fault = Fault::ClosedStdout,
     .args = {"-o", "-"},
     .status = 1,
     .says = {"standard output", "Broken pipe"}},
    {.label = "VideoToStandardOutput",
     .feed = Feed::File,
     .fault = Fault::ReadStdout,
     .args = {"-o", "-"},
     .status = 0},
    {.label = "VideoToADevice", .feed = Feed::File, .fault = Fault::None, .args = {"-o", "/dev/null"}, .status = 0},
    {.label = "VideoToAFifo",
     .feed = Feed::File,
     .fault = Fault::ReadFifo,
     .args = {"-o", "@out.mkv", "-y"},
     .status = 0,
     .setup = [](const ScratchFolder& d) { ASSERT_EQ(mkfifo((d / "out.mkv").c_str(), 0644), 0); }},

    // Input through pipes: whole, and without a false warning.
    {.label = "StandardInputStreamedWav",
     .feed = Feed::Stdin,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4"},
     .status = 0,
     .adds = {"out.mp4"},
     .videos = {"out.mp4"}},
    {.label = "StandardInputWavSizeZero",
     .feed = Feed::Stdin,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4"},
     .status = 0,
     .adds = {"out.mp4"},
     .videos = {"out.mp4"},
     .wavSize = 0},
    {.label = "StandardInputWavAsSoxStreamsIt",
     .feed = Feed::Stdin,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4"},
     .status = 0,
     .adds = {"out.mp4"},
     .videos = {"out.mp4"},
     .wavSize = 0x7FFFF000u,
     .factChunk = true},
    {.label = "FifoInput",
     .feed = Feed::Fifo,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4"},
     .status = 0,
     .adds = {"out.mp4"},
     .videos = {"out.mp4"}},

    // Names.
    {.label = "LongOutputName",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@" + longName()},
     .status = 0,
     .adds = {longName()},
     .videos = {longName()}},
    {.label = "InputIsTheOutput",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@clip.mp4", "-y"},
     .status = 2,
     .says = {"clip.mp4", "is the input"},
     .setup = videoClip,
     .input = "@clip.mp4"},
    {.label = "InputByAnotherName",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@alias.mp4", "-y"},
     .status = 2,
     .says = {"alias.mp4", "is the input"},
     .setup =
         [](const ScratchFolder& d) {
           videoClip(d);
           fs::create_hard_link(d / "clip.mp4", d / "alias.mp4");
         },
     .input = "@clip.mp4"},
    {.label = "DefaultNameBesideAVideoInput",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-y"},
     .status = 0,
     .adds = {"clip.trevo.mp4"},
     .videos = {"clip.trevo.mp4"},
     .setup = videoClip,
     .inFolder = true,
     .input = "clip.mp4"},

    // Leftovers of killed runs: only this output's, only of processes gone.
    // 2147483647 is above any pid_max; 1 is always running.
    {.label = "LeftoversOfDeadRunsRemoved",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4"},
     .status = 0,
     .says = {"removed 1 file", ".out.mp4.trevo-2147483647.part"},
     .adds = {"out.mp4"},
     .removes = {".out.mp4.trevo-2147483647.part"},
     .videos = {"out.mp4"},
     .setup =
         [](const ScratchFolder& d) {
           for (const char* name : {".out.mp4.trevo-2147483647.part", ".out.mp4.trevo-1.part",
                                    ".other.mp4.trevo-2147483647.part", ".out.mp4.trevo-x.part"})
             writeFile(d / name, kKept);
         }},

    // PNG sequences: any file of the pattern blocks a run without -y; with -y
    // the frames past the new end are reported.
    {.label = "PngFileOfThePatternExists",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@f%03d.png"},
     .status = 1,
     .says = {"f050.png", "already exists", "-y"},
     .setup = [](const ScratchFolder& d) { writeFile(d / "f050.png", kKept); }},
    {.label = "PngOlderFramesRemain",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@f%03d.png", "-y"},
     .status = 0,
     .says = {"f%03d.png", "60 files", "f030.png to f089.png"},
     .videos = frameNames(0, 30),
     .setup =
         [](const ScratchFolder& d) {
           for (const std::string& name : frameNames(0, 90)) writeFile(d / name, kKept);
         }},

    // Modules that crash, abort or exit.
    {.label = "ModuleCrashesInRender",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4", "--module", FAKE_CRASH_SEGV_IN_RENDER},
     .status = 128 + SIGSEGV,
     .says = {"the module crashed (SIGSEGV) in render at frame 3"}},
    {.label = "ModuleAbortsInInit",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4", "--module", FAKE_CRASH_ABORT_IN_INIT},
     .status = 128 + SIGABRT,
     .says = {"the module crashed (SIGABRT) in init"}},
    {.label = "ModuleExitsInRender",
     .feed = Feed::File,
     .fault = Fault::None,
     .args = {"-o", "@out.mp4", "--module", FAKE_CRASH_EXIT_IN_RENDER},
     .status = 1,
     .says = {"the module ended the program (exit) in render at frame 3"}},
};

class RenderFault : public testing::TestWithParam<FaultRun> {};

bool hasTemporary(const ScratchFolder& dir)
{
  for (const std::string& name : dir.list())
    if (name.find(".trevo-") != std::string::npos) return true;
  return false;
}

// Waits until the render is under way (its temporary file exists).
void waitForTemporary(const ScratchFolder& dir)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!hasTemporary(dir) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(hasTemporary(dir)) << "the render never started";
}

// Opens a FIFO for writing once the program has opened it for reading,
// without hanging when the program has already ended.
int openFifoForWriting(const fs::path& fifo, pid_t pid)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (kill(pid, 0) != 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

int videoFrames(const fs::path& file)
{
  for (const auto& s : trevo::test::probeStreams(file))
    if (s.video) return static_cast<int>(s.packets);
  return -1;
}

TEST_P(RenderFault, LeavesTheFolderAsPromised)
{
  const FaultRun& run = GetParam();
  signal(SIGPIPE, SIG_IGN);  // feeding a program that has stopped
  ScratchFolder dir;
  writeFile(dir / "tone.wav", fixtures().tone);
  const fs::path outside = dir.path().parent_path();
  const std::string fed = run.feed == Feed::File ? std::string() : streamedWav(run.wavSize, run.factChunk);
  if (run.setup) run.setup(dir);
  const auto before = dir.list();
  std::map<std::string, std::string> contents;
  for (const std::string& name : before) {
    if (fs::is_regular_file(dir / name)) contents[name] = readFile(dir / name);
  }

  std::vector<std::string> args{"render"};
  if (run.feed == Feed::File) {
    const std::string input = run.input.empty() ? "@tone.wav" : run.input;
    args.push_back(input.rfind('@', 0) == 0 ? (dir / input.substr(1)).string() : input);
  }
  if (run.feed == Feed::Stdin) args.emplace_back("-");
  if (run.feed == Feed::Fifo) {
    ASSERT_EQ(mkfifo((outside / "feed").c_str(), 0644), 0);
    args.push_back((outside / "feed").string());
  }
  for (const std::string& a : run.args) args.push_back(a.rfind('@', 0) == 0 ? (dir / a.substr(1)).string() : a);
  args.insert(args.end(), {"--size", "64x36", "--preset", "ultrafast"});
  // Progress and the closing line go to the closed standard error.
  if (run.fault != Fault::ClosedStderr) args.emplace_back("--quiet");

  Pipe in;
  Pipe out;
  Pipe err;
  trevo::test::Streams streams;
  if (run.feed == Feed::Stdin) streams.in = in.read;
  if (run.fault == Fault::ClosedStdout || run.fault == Fault::ReadStdout) streams.out = out.write;
  if (run.fault == Fault::ClosedStderr) streams.err = err.write;
  if (run.inFolder) streams.workingFolder = dir.path();
  const pid_t pid = trevo::test::startTrevo(args, dir.path(), streams);
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  if (run.fault == Fault::ClosedStdout) out.closeRead();
  if (run.fault == Fault::ClosedStderr) err.closeRead();

  std::string streamed;
  std::thread reader;
  if (run.fault == Fault::ReadStdout) reader = std::thread([&] { streamed = readAll(out.read); });
  if (run.fault == Fault::ReadFifo) {
    reader = std::thread([&] {
      const int fd = ::open((dir / "out.mkv").c_str(), O_RDONLY | O_CLOEXEC);
      streamed = readAll(fd);
      ::close(fd);
    });
  }

  int feedFd = -1;
  if (run.feed == Feed::Stdin) feedFd = in.write;
  if (run.feed == Feed::Fifo) feedFd = openFifoForWriting(outside / "feed", pid);
  if (feedFd >= 0) {
    const auto first = static_cast<std::size_t>(static_cast<double>(fed.size()) * kFedBeforeFault / kFedSeconds);
    writeAll(feedFd, std::string_view(fed).substr(0, first));
    if (run.fault == Fault::Signal || run.fault == Fault::FileAppears || run.fault == Fault::RivalRender) {
      waitForTemporary(dir);
    }
    switch (run.fault) {
      case Fault::Signal:
        kill(pid, run.signal);
        break;
      case Fault::FileAppears:
        writeFile(dir / "out.mp4", kTheirs);
        break;
      case Fault::RivalRender: {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        trevo::test::Streams quiet;
        quiet.out = null;
        quiet.err = null;
        const pid_t rival =
            trevo::test::startTrevo({"render", (dir / "tone.wav").string(), "-o", (dir / "out.mp4").string(), "--size",
                                     "64x36", "--preset", "ultrafast", "--quiet"},
                                    dir.path(), quiet);
        ::close(null);
        EXPECT_EQ(trevo::test::waitTrevo(rival, dir.path()).status, 0) << "the rival run failed";
        break;
      }
      default:
        break;
    }
    writeAll(feedFd, std::string_view(fed).substr(first));
    if (run.feed == Feed::Fifo) ::close(feedFd);
    in.closeWrite();
  }

  const auto result = trevo::test::waitTrevo(pid, dir.path());
  if (run.fault == Fault::ReadFifo) {
    // Frees the reader if the program never opened the FIFO.
    const int unblock = ::open((dir / "out.mkv").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (unblock >= 0) ::close(unblock);
  }
  if (reader.joinable()) reader.join();

  // Status and the one line.
  EXPECT_EQ(result.status, run.status) << result.err;
  if (run.fault != Fault::ClosedStderr) {
    if (run.says.empty()) {
      EXPECT_EQ(result.err, "") << "no warning expected";
    } else {
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line:\n" << result.err;
      EXPECT_EQ(result.err.rfind("trevo: ", 0), 0u) << result.err;
      for (const std::string& word : run.says) EXPECT_NE(result.err.find(word), std::string::npos) << result.err;
    }
  }

  // The folder: what was there, plus what the run adds, less what it removes.
  std::vector<std::string> expected = before;
  for (const std::string& name : run.removes) std::erase(expected, name);
  for (const std::string& name : run.adds)
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.list(), expected);

  // Existing files: untouched unless the row says the run replaced them; a
  // file that appeared mid-run stays as its writer left it without -y.
  for (const auto& [name, bytes] : contents) {
    const bool replaced = std::find(run.videos.begin(), run.videos.end(), name) != run.videos.end();
    if (!replaced && fs::exists(dir / name)) {
      EXPECT_EQ(readFile(dir / name), bytes) << name << " was changed";
    }
  }
  if (run.fault == Fault::FileAppears && run.status != 0) {
    EXPECT_EQ(readFile(dir / "out.mp4"), kTheirs);
  }
  for (const std::string& name : run.videos) {
    if (name.ends_with(".png")) {
      EXPECT_EQ(readFile(dir / name).substr(1, 3), "PNG") << name;
    } else {
      EXPECT_GT(videoFrames(dir / name), 0) << name;
    }
  }

  // Whatever was fed through a pipe arrives whole: every frame of it.
  if (run.status == 0 && run.feed != Feed::File) {
    EXPECT_EQ(videoFrames(dir / "out.mp4"), static_cast<int>(kFedSeconds * 30));
  }
  if (run.fault == Fault::ReadStdout || run.fault == Fault::ReadFifo) {
    writeFile(outside / "streamed.mkv", streamed);
    EXPECT_EQ(videoFrames(outside / "streamed.mkv"), 30);
    if (run.fault == Fault::ReadFifo) {
      EXPECT_TRUE(fs::is_fifo(dir / "out.mkv")) << "the FIFO was replaced";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, RenderFault, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<FaultRun>& p) { return p.param.label; });

}  // namespace
