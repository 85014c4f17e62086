// The sound track of a render, fed to the writer a frame at a time so that
// the muxer interleaves it with the pictures: the inputs' own sound (an
// album's back to back, without gap or overlap), or the working audio where
// the input can be read only once, or none; cut to the frames written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/common/messages.h"
#include "host/decode/sound_sequence.h"
#include "host/media/sound_format.h"
#include "host/output/output_kind.h"
#include "host/render/render_job.h"

namespace trevo {

// Where a render's sound track comes from.
enum class SoundFrom {
  // No sound: a snapshot, an output without sound (PNG, YUV4MPEG2), a part
  // after the first (the first carries the whole input's, for the join).
  Nothing,
  // The inputs as they are, decoded a second time beside the working audio.
  Inputs,
  // The 44.1 kHz stereo that the frames are drawn from: the demo, and an
  // input that can be read only once (a pipe).
  WorkingAudio,
};

// Where the feed hands its samples: count samples of each channel of
// SoundFeed::format(), a plane each (VideoWriter::writeSound).
using SoundOut = std::function<void(const float* const* planes, std::size_t count)>;

class SoundFeed {
 public:
  // The sound of job's output of this kind whose first frame written starts
  // start seconds into the input: from there to where job's duration ends.
  // Opens the inputs' own sound now (throws Error naming the file); warn
  // hears why the working audio stands in for it, unless job is quiet.
  SoundFeed(const RenderJob& job, OutputKind kind, double start, const MessageSink& warn);

  SoundFrom from() const noexcept { return from_; }
  // The sound the writer is to be set up for: the first input's rate and
  // channels, the working format, or no channels for a part that carries
  // no sound.
  const SoundFormat& format() const noexcept { return format_; }
  // The first input's tags, with SoundFrom::Inputs; empty otherwise.
  const Tags& tags() const noexcept;

  // After the written-th frame written (from 1): the sound up to that
  // frame's end. left and right: the working audio the frame shows, which
  // SoundFrom::WorkingAudio hands on as it is.
  void afterFrame(std::int64_t written, std::span<const float> left, std::span<const float> right, const SoundOut& out);
  // After the last frame: the rest of the inputs' sound, which runs on past
  // the last frame's start.
  void finish(const SoundOut& out);

  // Samples per channel handed on so far.
  std::int64_t position() const noexcept { return handedOut_; }

 private:
  void passUntil(std::optional<std::int64_t> until, const SoundOut& out);

  SoundFrom from_ = SoundFrom::Nothing;
  FrameRate rate_;
  SoundFormat format_;
  std::optional<SoundSequence> track_;
  std::vector<std::vector<float>> chunk_;
  std::vector<float*> planes_;
  std::int64_t handedOut_ = 0;
};

}  // namespace trevo
