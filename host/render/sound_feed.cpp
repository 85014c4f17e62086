// The sound track, a frame's worth at a time.
#include "host/render/sound_feed.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/common/quoted.h"

namespace trevo {

namespace {

// Samples per channel of the inputs' sound handed on at a time.
constexpr std::int64_t kSoundChunk = 4096;

}  // namespace

SoundFeed::SoundFeed(const RenderJob& job, OutputKind kind, double start, const MessageSink& warn)
    : rate_(job.look.rate)
{
  // The first part carries the whole input's sound, encoded once, for the
  // join to copy; the other parts are the video alone.
  const bool carriesSound = !job.part || (job.part->first == 1 && job.input);
  if (!carriesSound) format_.channels = 0;
  if (job.snapshotAt || !carriesSound || !hasAudio(kind)) return;
  std::error_code ec;
  if (job.input && std::filesystem::is_regular_file(*job.input, ec)) {
    std::vector<std::filesystem::path> files{*job.input};
    files.insert(files.end(), job.moreInputs.begin(), job.moreInputs.end());
    // The duration counts from the job's start, which a replay's first
    // frame may start a little before.
    const std::optional<double> duration =
        job.duration ? std::optional(*job.duration + job.start - start) : std::nullopt;
    track_.emplace(files, job.audioStream, start, duration);
    format_ = track_->format();
    chunk_.assign(static_cast<std::size_t>(format_.channels), std::vector<float>(kSoundChunk));
    for (auto& plane : chunk_) planes_.push_back(plane.data());
    from_ = SoundFrom::Inputs;
    return;
  }
  if (job.input && !job.quiet && warn) {
    warn("sound track: " + quoted(*job.input) +
         " can be read only once, so the sound track is the 44.1 kHz stereo that the pictures are drawn from");
  }
  // A part needs the whole input's sound, which a pipe gives only once.
  if (!job.part) from_ = SoundFrom::WorkingAudio;
}

const Tags& SoundFeed::tags() const noexcept
{
  static const Tags none;
  return track_ ? track_->tags() : none;
}

void SoundFeed::afterFrame(std::int64_t written, std::span<const float> left, std::span<const float> right,
                           const SoundOut& out)
{
  if (from_ == SoundFrom::Inputs) {
    passUntil(written * rate_.den * format_.rate / rate_.num, out);
  } else if (from_ == SoundFrom::WorkingAudio && !left.empty()) {
    const float* planes[2] = {left.data(), right.data()};
    out(planes, left.size());
    handedOut_ += static_cast<std::int64_t>(left.size());
  }
}

void SoundFeed::finish(const SoundOut& out)
{
  if (from_ == SoundFrom::Inputs) passUntil(std::nullopt, out);
}

void SoundFeed::passUntil(std::optional<std::int64_t> until, const SoundOut& out)
{
  while (!until || handedOut_ < *until) {
    const auto want = until ? std::min(*until - handedOut_, kSoundChunk) : kSoundChunk;
    const std::size_t got = track_->read(planes_.data(), static_cast<std::size_t>(want));
    if (got == 0) return;
    out(planes_.data(), got);
    handedOut_ += static_cast<std::int64_t>(got);
  }
}

}  // namespace trevo
