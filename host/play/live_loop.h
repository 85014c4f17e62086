// The live loop of trevo play: each pass takes the window's events and
// keys, reads the clock, draws the frames that the frame schedule says are
// due, shows them, and keeps the title, the statistics and the frame log,
// until a quit, the end (--quit-at-end, --duration) or a signal. The clock,
// the events, the sound and the frames' sink are the interfaces below: SDL
// behind them in trevo play, a test's own in the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/common/frame_timing.h"
#include "host/common/messages.h"
#include "host/play/frame_log.h"
#include "host/play/keys.h"
#include "host/play/sound_feed.h"

namespace trevo {

class TrackGainPass;

// What the window reports, as the loop needs it.
struct LiveEvent {
  enum class Kind { Quit, Key, Redraw };
  Kind kind = Kind::Redraw;
  KeyAction action = KeyAction::None;  // Key: what the key (or a double click) does
  bool repeat = false;                 // Key: sent again while held down
};

// The clock and the window's events.
class LiveInput {
 public:
  virtual LiveClock::time_point now() = 0;
  // The next event waiting; none when there is none.
  virtual std::optional<LiveEvent> poll() = 0;
  // Sleeps for ms, or until an event comes.
  virtual void wait(int ms) = 0;

 protected:
  ~LiveInput() = default;
};

// Where the frames go: the Visualiser and the window.
class LiveFrameSink {
 public:
  // Follows the window's size; true when it changed, and the window is to
  // be drawn again.
  virtual bool fit() = 0;
  // Draws `frame` from its samples; frames come in order, each once.
  virtual void render(std::int64_t frame, std::span<const float> left, std::span<const float> right) = 0;
  // Hands the frame drawn last to the window.
  virtual void upload() = 0;
  // Draws the window and presents it; with screenshot, writes the window's
  // picture to the screenshot file first.
  virtual void show(bool screenshot) = 0;
  virtual void setTitle(const std::string& text) = 0;
  virtual void toggleFullscreen() = 0;

  // The Visualiser's side: the track gain once measured, what the
  // statistics and the frame log report.
  virtual void setTrackGain(float gain) = 0;
  virtual std::int64_t framesDrawn() = 0;
  virtual double moduleSeconds() = 0;  // the module's time for framesDrawn()
  virtual int loudestBand() = 0;       // of the last frame's record, channel 0

 protected:
  ~LiveFrameSink() = default;
};

struct LiveLoopSettings {
  FrameRate rate;  // the animation's pace
  int volume = 100;
  double avOffsetMs = 0;  // positive: the picture later
  bool quitAtEnd = false;
  std::optional<double> duration{};      // seconds; then quit
  std::optional<double> screenshotAt{};  // seconds: that frame shown with show(true)
};

struct LiveLoopParts {
  LiveInput& input;
  LiveSoundSource& sound;
  LiveFrameSink& frames;
  TrackGainPass* trackGain = nullptr;                 // the track gain measured meanwhile; none: no pass
  std::function<void(const FrameLogLine&)> logFrame;  // each frame shown; empty: no log
  MessageSink warn;
};

// Starts the sound and plays until the end. Returns false when a screenshot
// was asked for and the play stopped before its frame. Throws what the
// sound throws, and Interrupted at a signal.
bool runLiveLoop(const LiveLoopSettings& settings, const LiveLoopParts& parts);

}  // namespace trevo
