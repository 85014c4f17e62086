// The progress bar and the periodic progress lines.
#include "host/trevo/progress.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace trevo {

namespace {

constexpr auto kLiveInterval = std::chrono::milliseconds(100);
constexpr auto kLogInterval = std::chrono::seconds(5);
constexpr int kBarWidth = 30;

std::string clockText(double seconds)
{
  const auto s = static_cast<long long>(std::max(0.0, seconds) + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(std::int64_t totalFrames, FrameRate rate, bool enabled, std::FILE* out)
    : total_(std::max<std::int64_t>(totalFrames, 1)),
      rate_(rate),
      enabled_(enabled),
      live_(enabled && isatty(fileno(out)) != 0),
      out_(out)
{}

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

void Progress::finish()
{
  if (!enabled_) return;
  if (live_) {
    print(total_, std::chrono::duration<double>(Clock::now() - start_).count());
    std::fputc('\n', out_);
  }
}

void Progress::print(std::int64_t framesDone, double elapsed)
{
  // The total is an estimate from the container until the audio ends.
  const std::int64_t total = std::max(total_, framesDone);
  const double fraction = static_cast<double>(framesDone) / static_cast<double>(total);
  const double videoSeconds = static_cast<double>(framesDone * rate_.den) / static_cast<double>(rate_.num);
  const double speed = elapsed > 0 ? videoSeconds / elapsed : 0;
  const double left = framesDone > 0 ? elapsed * (1 - fraction) / fraction : 0;
  const int percent = static_cast<int>(fraction * 100);

  if (live_) {
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '-');
    // \x1b[K clears what a longer earlier line left behind.
    std::fprintf(out_, "\r[%s] %lld/%lld frames %3d%%  %.1fx realtime  %s left\x1b[K", bar.c_str(),
                 static_cast<long long>(framesDone), static_cast<long long>(total), percent, speed,
                 clockText(left).c_str());
  } else {
    std::fprintf(out_, "trevo: %lld/%lld frames (%d%%), %.1fx realtime, %s left\n", static_cast<long long>(framesDone),
                 static_cast<long long>(total), percent, speed, clockText(left).c_str());
  }
  std::fflush(out_);
}

}  // namespace trevo
