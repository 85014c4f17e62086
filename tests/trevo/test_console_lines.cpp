// What a render shows on a terminal: a warning that comes while the live
// progress bar holds the line gets a line of its own, and the bar goes on
// below it. The program runs with its standard error on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/host/trevo_harness.h"

namespace {

using trevo::test::ScratchFolder;

// Runs trevo with standard error on a pseudo-terminal 100 columns wide and
// returns everything it wrote there.
std::string runOnTerminal(const std::vector<std::string>& args, const ScratchFolder& folder)
{
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 24;
  ioctl(master, TIOCSWINSZ, &size);
  trevo::test::Streams streams;
  streams.err = slave;
  const pid_t pid = trevo::test::startTrevo(args, folder.path(), streams);
  close(slave);
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      // EIO: the program has gone and the terminal's far end is closed.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return text;
}

TEST(ConsoleLines, AWarningDuringTheBarStartsALineOfItsOwn)
{
  const ScratchFolder folder;
  const auto input = folder / "cut.wav";
  trevo::test::makeAudio(input, "sine=frequency=440:duration=40", {"-ac", "2"});
  // The header still states 40 s: the decoder finds the cut at the end of
  // the audio, while the bar is on the screen.
  std::filesystem::resize_file(input, std::filesystem::file_size(input) / 2);
  const std::string shown = runOnTerminal(
      {"render", input.string(), "-o", (folder / "out.mkv").string(), "--size", "320x240", "--preset", "ultrafast"},
      folder);

  const std::string warning = "trevo: warning: " + input.string() + ": truncated or damaged";
  const std::size_t at = shown.find(warning);
  ASSERT_NE(at, std::string::npos) << shown;
  ASSERT_NE(shown.find("frames"), std::string::npos) << "no progress bar: " << shown;
  // The bar had the line before the warning; the warning begins a new one.
  EXPECT_LT(shown.find("frames"), at) << shown;
  EXPECT_TRUE(at > 0 && (shown[at - 1] == '\n')) << shown.substr(0, at + warning.size());
  // And ends its own: the bar's next drawing is on the line after it.
  const std::size_t end = shown.find('\n', at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(shown.substr(at, end - at).find('['), std::string::npos) << shown.substr(at, end - at);
  EXPECT_NE(shown.find("trevo: wrote", end), std::string::npos) << shown;
}

}  // namespace
