// The shared frame pump.
#include "host/visual/visualiser.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "host/common/error.h"
#include "host/pixels/fade.h"

namespace trevo {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

[[gnu::noinline]] void runModuleInit(const ModuleDescriptor& module)
{
  module.init();
}

Visualiser::Visualiser(const ModuleDescriptor& module, std::string name, const VisualiserSettings& settings)
    : module_(&module),
      name_(std::move(name)),
      gain_(settings.gain, settings.trackGain, settings.frameSeconds),
      frameSeconds_(settings.frameSeconds)
{
  setTrails(settings.trails);
  if (!settings.initOnFreshThread) {
    runModuleInit(*module_);
    return;
  }
  std::thread([this] { runModuleInit(*module_); }).join();
}

void Visualiser::setTrails(std::optional<float> trails)
{
  fade_ = trails ? std::optional(fadeFactor(*trails)) : std::nullopt;
}

void Visualiser::render(std::uint32_t* pixels, int width, int height, int pitch, std::span<const float> left,
                        std::span<const float> right, bool alreadyBlack)
{
  background(pixels, width, height, pitch, alreadyBlack);
  const auto start = Clock::now();
  lastGain_ = gain_.next(left, right);
  builder_.build(left, right, lastGain_, record_);
  timings_.records += since(start);
  draw(pixels, width, height, pitch);
}

void Visualiser::replay(std::uint32_t* pixels, int width, int height, int pitch, const AudioFrame& record)
{
  background(pixels, width, height, pitch, false);
  record_ = record;
  draw(pixels, width, height, pitch);
}

void Visualiser::background(std::uint32_t* pixels, int width, int height, int pitch, bool alreadyBlack)
{
  const auto start = Clock::now();
  if (fade_) {
    fadePixels(pixels, width, height, pitch, *fade_);
  } else if (!alreadyBlack) {
    clearPixels(pixels, width, height, pitch);
  }
  timings_.background += since(start);
}

void Visualiser::draw(std::uint32_t* pixels, int width, int height, int pitch)
{
  const auto start = Clock::now();
  const bool drawn = module_->render(pixels, width, height, pitch, &record_) != 0;
  timings_.module += since(start);
  if (!drawn) throw Error(name_ + " refused to render frame " + std::to_string(frames_));
  ++frames_;
}

}  // namespace trevo
