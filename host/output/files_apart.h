// The promise that a run never writes over what it reads: every file a run
// writes is checked against every file it reads and against every other
// file it writes, before any work, with or without -y.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace trevo {

// A file a run reads or writes, as messages name it.
struct RunFile {
  std::filesystem::path path;
  // How the message names it: `-o "out.mp4"`, `the video of "a.wav"`.
  std::string label;
  // What the user can do when it is refused: "give another name with -o".
  std::string remedy;
  // An output that is a frame pattern (frame%05d.png): every name of it counts.
  bool pattern = false;
};

// Throws UsageError, naming both files, when an output is the same file as
// an input or as another output. Standard input and output ("-") are never
// the same as a file.
void checkFilesApart(std::span<const RunFile> inputs, std::span<const RunFile> outputs);

}  // namespace trevo
