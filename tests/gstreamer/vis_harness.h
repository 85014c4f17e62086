// trevovis in a GstHarness: the plugin registered statically (no registry,
// no plugin files), audio pushed in buffers of chosen sizes, frames pulled
// back with their timestamps and pixels.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trevo::test {

// Interleaved stereo float samples (at 44,100 Hz unless the harness is told
// otherwise).
using Interleaved = std::vector<float>;

// count samples of a tone on the left and a different one on the right,
// with a slow swell, so frames differ from each other.
Interleaved toneSamples(std::int64_t count, std::int64_t from = 0);

struct Frame {
  GstClockTime pts = 0;
  GstClockTime duration = 0;
  std::uint64_t offset = 0;
  std::size_t bytes = 0;              // the buffer's size
  std::vector<std::uint32_t> pixels;  // width x height words 0x00RRGGBB
};

struct VisOptions {
  int width = 32;
  int height = 24;
  std::string rate = "25/1";
  std::string module = TREVO_REAL_MODULE;
  double trails = 0;
  std::string gain = "auto";
  std::string records{};  // empty: none
  int audioRate = 44100;
  int channels = 2;                 // interleaved in the pushed audio
  std::uint64_t channelMask = 0x3;  // GStreamer's positions: front left and right
};

class VisHarness {
 public:
  explicit VisHarness(const VisOptions& options = {});
  ~VisHarness();
  VisHarness(const VisHarness&) = delete;
  VisHarness& operator=(const VisHarness&) = delete;

  // Pushes samples [from, from + count) of audio as one buffer stamped at
  // segmentStart + from / audioRate s.
  GstFlowReturn push(const Interleaved& audio, std::int64_t from, std::int64_t count, GstClockTime segmentStart = 0);
  // Pushes all of audio in buffers of the given sizes, cycling through them.
  void pushAll(const Interleaved& audio, const std::vector<std::int64_t>& sizes, GstClockTime segmentStart = 0);
  // Downstream asks for another picture (the element hears of it through a
  // reconfigure event); frames pulled from now on are read at that size.
  void setOutput(int width, int height, const std::string& rate);
  void pushEvent(GstEvent* event);
  void pushUpstream(GstEvent* event);
  void eos();

  // Every frame pushed so far and not yet pulled.
  std::vector<Frame> pull();
  GstHarness* get() const { return h_; }

 private:
  GstHarness* h_ = nullptr;
  int width_, height_;
  int audioRate_, channels_;
};

// A new time segment starting at start, as after a flushing seek.
void flushTo(VisHarness& vis, GstClockTime start);

std::uint64_t hashPixels(const std::vector<std::uint32_t>& pixels);

}  // namespace trevo::test
