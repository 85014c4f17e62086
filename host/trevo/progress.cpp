// The progress bar and the periodic progress lines.
#include "host/trevo/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <string_view>

#include "host/common/number_text.h"

namespace trevo {

namespace {

constexpr auto kLiveInterval = std::chrono::milliseconds(100);
constexpr auto kLogInterval = std::chrono::seconds(5);
constexpr int kBarWidth = 30;
// A bar narrower than this says too little to be worth its room.
constexpr int kMinBarWidth = 8;

// Set by SIGWINCH; the next print reads the width again.
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onResize(int)
{
  resized.store(true, std::memory_order_relaxed);
}

void watchResizes()
{
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    // A resize must not break off a write or a read in progress.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGWINCH, &action, nullptr) == 0;
  }();
  (void)installed;
}

std::string clockText(double seconds)
{
  return clockOfSeconds(static_cast<long long>(std::max(0.0, seconds) + 0.5));
}

}  // namespace

Progress::Progress(std::int64_t totalFrames, FrameRate rate, bool enabled, std::FILE* out)
    : total_(std::max<std::int64_t>(totalFrames, 1)),
      rate_(rate),
      enabled_(enabled),
      live_(enabled && isatty(fileno(out)) != 0),
      out_(out)
{
  if (live_) {
    watchResizes();
    readWidth();
  }
}

void Progress::readWidth()
{
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns_ = size.ws_col;
}

void Progress::setTotal(std::int64_t totalFrames)
{
  total_ = std::max<std::int64_t>(totalFrames, 1);
}

void Progress::update(std::int64_t framesDone)
{
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - last_ < (live_ ? kLiveInterval : kLogInterval)) return;
  last_ = now;
  print(framesDone, std::chrono::duration<double>(now - start_).count());
}

void Progress::measuring(double done)
{
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - last_ < (live_ ? kLiveInterval : kLogInterval)) return;
  last_ = now;
  const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
  if (live_) {
    if (resized.exchange(false, std::memory_order_relaxed)) readWidth();
    std::string line = "measuring the loudness  " + std::to_string(percent) + "%";
    line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(columns_ - 1, 1))));
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    onLine_ = true;
  } else {
    std::fprintf(out_, "trevo: measuring the loudness (%d%%)\n", percent);
  }
  std::fflush(out_);
  if (std::ferror(out_) != 0) enabled_ = false;
}

void Progress::finish()
{
  if (!enabled_) return;
  if (live_) {
    print(total_, std::chrono::duration<double>(Clock::now() - start_).count());
    breakLine();
  }
}

void Progress::breakLine()
{
  if (!onLine_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  onLine_ = false;
}

void Progress::print(std::int64_t framesDone, double elapsed)
{
  // The total is an estimate from the container until the audio ends.
  const std::int64_t total = std::max(total_, framesDone);
  const double fraction = static_cast<double>(framesDone) / static_cast<double>(total);
  const double videoSeconds = rate_.secondsOf(framesDone);
  const double speed = elapsed > 0 ? videoSeconds / elapsed : 0;
  const double left = framesDone > 0 ? elapsed * (1 - fraction) / fraction : 0;
  const int percent = static_cast<int>(fraction * 100);

  if (live_) {
    if (resized.exchange(false, std::memory_order_relaxed)) readWidth();
    // Writing into the last column would leave some terminals at the start
    // of the next line, so the line stops one short of it.
    const auto room = static_cast<std::size_t>(std::max(columns_ - 1, 1));
    char text[3][160];
    std::snprintf(text[0], sizeof text[0], "%lld/%lld frames %3d%%  %.1fx realtime  %s left",
                  static_cast<long long>(framesDone), static_cast<long long>(total), percent, speed,
                  clockText(left).c_str());
    std::snprintf(text[1], sizeof text[1], "%3d%% %.1fx %s left", percent, speed, clockText(left).c_str());
    std::snprintf(text[2], sizeof text[2], "%3d%%", percent);
    // The longest text that fits beside a bar, else the longest that fits.
    std::string line;
    for (const char* t : text) {
      const std::size_t length = std::string_view(t).size();
      if (length + 3 + kMinBarWidth > room) continue;
      const int width = std::min(kBarWidth, static_cast<int>(room - length - 3));
      std::string bar(static_cast<std::size_t>(fraction * width), '#');
      bar.resize(static_cast<std::size_t>(width), '-');
      line = "[" + bar + "] " + t;
      break;
    }
    if (line.empty()) {
      for (const char* t : text) {
        line = t;
        if (line.size() <= room) break;
      }
      line.resize(std::min(line.size(), room));
    }
    // \x1b[K clears what a longer earlier line left behind.
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    onLine_ = true;
  } else {
    std::fprintf(out_, "trevo: %lld/%lld frames (%d%%), %.1fx realtime, %s left\n", static_cast<long long>(framesDone),
                 static_cast<long long>(total), percent, speed, clockText(left).c_str());
  }
  std::fflush(out_);
  // Standard error closed under us (a pipe whose reader left): stop
  // quietly rather than fail the render.
  if (std::ferror(out_) != 0) enabled_ = false;
}

}  // namespace trevo
