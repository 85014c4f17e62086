// The frame pump that every host shares: the module (through its
// descriptor, whether loaded from a file or linked in, as in the web page),
// the audio-record builder and the background step. A host hands it a
// buffer and the frame's samples; it clears or fades the buffer, builds the
// record and calls the module's render once. Hosts differ only in where
// samples come from and where pixels go.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "module/module_abi.h"

namespace trevo {

struct VisualiserSettings {
  // Scales what the module sees, not the sound (host/audio/auto_gain.h): a
  // fixed factor (1 gives the records exactly as the builder makes them),
  // the track gain, or the follower.
  GainMode gain;
  std::optional<float> trails;  // none: clear to black before every frame
  // The module's star field comes from a per-thread random sequence, so
  // init runs on a thread of its own: every host then gets the same stars,
  // whichever of its threads has drawn random numbers before. (A host with
  // one thread that has drawn none, as the web page, need not.)
  bool initOnFreshThread = true;
  // The time between frames, for the follower.
  double frameSeconds = 1.0 / 30;
  // The whole track's gain (trackGainFor), where the host knows the track:
  // auto and track use it; without it they follow.
  std::optional<float> trackGain{};
};

// Seconds spent in each step, for hosts that report where time went.
struct VisualiserTimings {
  double records = 0;
  double background = 0;
  double module = 0;
};

// The module's init, the one call whose allocations live as long as the
// library (its camera), under a name of its own for the hosts' leak
// suppressions.
void runModuleInit(const ModuleDescriptor& module);

class Visualiser {
 public:
  // Runs the module's init. name: how messages name the module (its file,
  // quoted). The descriptor outlives the Visualiser.
  Visualiser(const ModuleDescriptor& module, std::string name, const VisualiserSettings& settings);

  // Draws the next frame into pixels (width x height words 0x00RRGGBB,
  // pitch words apart): clears it or fades what is there, builds the record
  // from the frame's samples (from the frame's start, up to 512 per channel;
  // fewer read as silence after them) and calls render. Throws Error when
  // the module refuses the frame. A host that has just set the whole frame
  // to 0 itself, in a pass over it that it makes anyway, says so with
  // alreadyBlack: then the clear is skipped (a fade never is).
  void render(std::uint32_t* pixels, int width, int height, int pitch, std::span<const float> left,
              std::span<const float> right, bool alreadyBlack = false);

  // Draws the next frame from a record made elsewhere, as written by a
  // host's record dump: the same background step and render call, with the
  // record passed as it is (no gain, no builder). A replay of a run's
  // records this way draws that run's frames.
  void replay(std::uint32_t* pixels, int width, int height, int pitch, const AudioFrame& record);

  // True when every frame starts from black (no trails): the case in which
  // a host may clear the frame itself and pass alreadyBlack.
  bool clearsEachFrame() const noexcept { return !fade_; }

  // The record passed to the module by the last render.
  const AudioFrame& lastRecord() const noexcept { return record_; }
  std::int64_t framesDrawn() const noexcept { return frames_; }
  const ModuleDescriptor& descriptor() const noexcept { return *module_; }
  const VisualiserTimings& timings() const noexcept { return timings_; }

  // The gain the last render scaled the record's samples by.
  float lastGain() const noexcept { return lastGain_; }

  // Changes the background from the next frame on.
  void setTrails(std::optional<float> trails);
  // For hosts whose frames are not evenly spaced: the time since the last
  // frame, for the automatic gain, from the next frame on.
  void setFrameSeconds(double frameSeconds)
  {
    frameSeconds_ = frameSeconds;
    gain_.setFrameSeconds(frameSeconds);
  }
  // Another gain, from the next frame on, started afresh as at a track's
  // first frame (for a host whose user changes it, or that measures the
  // track after it started).
  void setGain(const GainMode& mode, std::optional<float> trackGain)
  {
    gain_ = FrameGain(mode, trackGain, frameSeconds_);
  }
  // For hosts that play several tracks back to back: the next track's gain;
  // for a host that measures while it plays, the track's gain once known:
  // from the next frame on, where the gain mode takes it (auto, track).
  void setTrackGain(float trackGain) { gain_.setTrackGain(trackGain); }

 private:
  void background(std::uint32_t* pixels, int width, int height, int pitch, bool alreadyBlack);
  void draw(std::uint32_t* pixels, int width, int height, int pitch);

  const ModuleDescriptor* module_;
  std::string name_;
  AudioRecordBuilder builder_;
  AudioFrame record_{};
  FrameGain gain_;
  double frameSeconds_;
  float lastGain_ = 1;
  std::optional<std::uint32_t> fade_;
  std::int64_t frames_ = 0;
  VisualiserTimings timings_;
};

}  // namespace trevo
