// Messages on standard error around the progress line.
#include "host/trevo/console.h"

#include <cstdio>

namespace trevo {

void Console::warn(const std::string& line)
{
  say("warning: " + line);
}

void Console::say(const std::string& line)
{
  const std::lock_guard lock(mutex_);
  if (progress_) progress_->breakLine();
  std::fprintf(stderr, "trevo: %s\n", line.c_str());
}

MessageSink Console::sink()
{
  return [this](const std::string& line) { warn(line); };
}

void Console::startProgress(std::int64_t expectedFrames, FrameRate rate, bool enabled)
{
  const std::lock_guard lock(mutex_);
  if (progress_ && measured_) {
    progress_->setTotal(expectedFrames);
    measured_ = false;
    return;
  }
  progress_.emplace(expectedFrames, rate, enabled);
}

void Console::measuring(double done, FrameRate rate, bool enabled)
{
  const std::lock_guard lock(mutex_);
  if (!progress_) {
    progress_.emplace(0, rate, enabled);
    measured_ = true;
  }
  if (measured_) progress_->measuring(done);
}

void Console::setTotal(std::int64_t totalFrames)
{
  const std::lock_guard lock(mutex_);
  if (progress_) progress_->setTotal(totalFrames);
}

void Console::progress(std::int64_t framesDone)
{
  const std::lock_guard lock(mutex_);
  if (progress_) progress_->update(framesDone);
}

void Console::finishProgress()
{
  const std::lock_guard lock(mutex_);
  if (progress_) progress_->finish();
  progress_.reset();
  measured_ = false;
}

void Console::endLine()
{
  const std::lock_guard lock(mutex_);
  if (progress_) progress_->breakLine();
}

}  // namespace trevo
