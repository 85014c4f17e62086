// Running the trevo program as a user does, making audio fixtures with the
// ffmpeg command line, and reading the results back with libavformat.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trevo::test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Starts trevo with args (standard input closed); output goes to files in
// folder. start() returns at once, wait() collects the result.
pid_t startTrevo(const std::vector<std::string>& args, const std::filesystem::path& folder);
RunResult waitTrevo(pid_t pid, const std::filesystem::path& folder);
RunResult runTrevo(const std::vector<std::string>& args, const std::filesystem::path& folder);

// Where the program's standard streams go and where it runs; -1 or empty:
// as startTrevo does (standard input closed, output to the log files, the
// test's own folder).
struct Streams {
  int in = -1;
  int out = -1;
  int err = -1;
  std::filesystem::path workingFolder;
  // Above 0: the program's address space is limited to this (prlimit --as),
  // so that it runs out of memory where it would otherwise take more.
  std::uint64_t addressSpace = 0;
  // Above 0: the most files the program may hold open (prlimit --nofile).
  int openFiles = 0;
};
pid_t startTrevo(const std::vector<std::string>& args, const std::filesystem::path& folder, const Streams& streams);

// Writes an audio file with ffmpeg's lavfi source, e.g.
// "sine=frequency=440:duration=1"; extra arguments go before the output.
void makeAudio(const std::filesystem::path& file, const std::string& lavfi, const std::vector<std::string>& extra = {});

// A fresh, empty folder for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names in the folder, hidden ones included, sorted.
  std::vector<std::string> list() const;

 private:
  std::filesystem::path path_;
};

struct StreamInfo {
  std::string codec;
  bool video = false;
  int width = 0;
  int height = 0;
  int num = 0;  // video: average frame rate num / den
  int den = 1;
  int channels = 0;
  int sampleRate = 0;
  std::int64_t packets = 0;  // read through the whole file
  double seconds = 0;        // from the first packet's start to the last one's end
};

std::vector<StreamInfo> probeStreams(const std::filesystem::path& file);

// Every video frame of a file, decoded and converted to RGB24.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  int brightest() const;  // largest channel value
};
std::vector<Picture> decodePictures(const std::filesystem::path& file);

// What a plug-in host is compared with: the frames `trevo render` draws of
// input with the real module, through a PNG sequence in folder, each as
// 0x00RRGGBB words. trails 0: none. A failed render fails the test and
// gives no frames.
struct RenderLook {
  int width = 64;
  int height = 48;
  std::string fps = "30";
  std::string gain = "auto";
  double trails = 0;
  std::string records{};  // empty: none
};
std::vector<std::vector<std::uint32_t>> renderFrames(const std::filesystem::path& input,
                                                     const std::filesystem::path& folder, const std::string& module,
                                                     const RenderLook& look);

}  // namespace trevo::test
