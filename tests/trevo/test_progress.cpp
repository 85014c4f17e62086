// The live progress line on a terminal (a pseudo-terminal here): it fits the
// window's width, however narrow, and follows the window when it is resized.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/trevo/progress.h"

namespace {

// A pseudo-terminal whose far end the progress line is written to.
class Terminal {
 public:
  Terminal()
  {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave >= 0) out_ = fdopen(slave, "w");
  }
  ~Terminal()
  {
    if (out_ != nullptr) std::fclose(out_);
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return out_ != nullptr; }
  std::FILE* out() const { return out_; }

  void resize(int columns)
  {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // Everything written so far, without blocking.
  std::string drain()
  {
    std::string text;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1;
  std::FILE* out_ = nullptr;
};

// The lines as the terminal shows them: split at \r and \n, with the
// clear-to-end-of-line sequence left out.
std::vector<std::string> shownLines(std::string text)
{
  for (std::size_t at; (at = text.find("\x1b[K")) != std::string::npos;) text.erase(at, 3);
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void expectFits(const std::string& written, int columns)
{
  const auto lines = shownLines(written);
  ASSERT_FALSE(lines.empty()) << "nothing printed at " << columns << " columns";
  for (const auto& line : lines) {
    EXPECT_LT(static_cast<int>(line.size()), columns) << "at " << columns << " columns: \"" << line << "\"";
    // Even a narrow window shows the percentage.
    if (columns > 5) {
      EXPECT_NE(line.find('%'), std::string::npos) << line;
    }
  }
}

// Progress prints at most every 100 ms; wait that out between updates.
void updateTwice(trevo::Progress& progress, std::int64_t done)
{
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    progress.update(done + i);
  }
}

TEST(ProgressOnATerminal, FitsEveryWidthAndFollowsResizes)
{
  Terminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  terminal.resize(50);
  trevo::Progress progress(123456, trevo::FrameRate{30000, 1001}, true, terminal.out());
  updateTwice(progress, 61728);
  const std::string at50 = terminal.drain();
  expectFits(at50, 50);
  EXPECT_NE(at50.find('['), std::string::npos) << "no bar at 50 columns: " << at50;

  for (const int columns : {120, 30, 12, 3}) {
    terminal.resize(columns);
    std::raise(SIGWINCH);
    updateTwice(progress, 100000);
    expectFits(terminal.drain(), columns);
  }
  // Wide again: the whole line, with the full bar.
  terminal.resize(200);
  std::raise(SIGWINCH);
  updateTwice(progress, 100000);
  const auto wide = shownLines(terminal.drain());
  ASSERT_FALSE(wide.empty());
  EXPECT_NE(wide.back().find("frames"), std::string::npos) << wide.back();
  EXPECT_NE(wide.back().find("realtime"), std::string::npos) << wide.back();
  progress.finish();
}

// The first pass shows how much of it is done, and its time counts in the
// speed the frames show afterwards: the same frames at the same pace read
// slower after a first pass than without one.
TEST(ProgressOnATerminal, ShowsTheFirstPassAndCountsItInTheSpeed)
{
  Terminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  terminal.resize(100);
  trevo::Progress progress(300, trevo::FrameRate{30, 1}, true, terminal.out());
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  progress.measuring(0.42);
  const auto measuring = shownLines(terminal.drain());
  ASSERT_FALSE(measuring.empty());
  EXPECT_NE(measuring.back().find("measuring the loudness"), std::string::npos) << measuring.back();
  EXPECT_NE(measuring.back().find("42%"), std::string::npos) << measuring.back();
  // 300 frames are 10 s of video; 1 s has passed in all, so at most 10x.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  progress.update(300);
  const auto frames = shownLines(terminal.drain());
  ASSERT_FALSE(frames.empty());
  const auto at = frames.back().find("x realtime");
  ASSERT_NE(at, std::string::npos) << frames.back();
  const double speed = std::atof(frames.back().substr(frames.back().rfind(' ', at - 1) + 1).c_str());
  EXPECT_LT(speed, 10.5) << frames.back();
  progress.finish();
}

}  // namespace
