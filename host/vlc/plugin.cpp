// libtrevo_plugin.so: trevo as a VLC 3 visualisation ("--audio-visual=trevo").
// VLC calls the filter on its audio thread with each decoded block; the block
// goes back unchanged, and a copy goes to a drawing thread of the filter's
// own, which makes the frames on the shared grid and hands them to the video
// output as RV32 pictures (the module's 0x00RRGGBB words). VLC never asks for
// a frame rate, so the frames are our own, counted from the first block and
// dated from their start samples; VLC dates every block, so a block that
// does not go on from the last one means the stream was cut, and the grid
// starts again there. The drawing thread
// waits for free pictures, which the video output frees as it shows them, so
// the sound is never held up by the pictures.
#define MODULE_STRING "trevo"

#include <vlc_common.h>
// After vlc_common.h, which they need.
#include <vlc_aout.h>
#include <vlc_block.h>
#include <vlc_dialog.h>
#include <vlc_filter.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>
#include <vlc_vout.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/common/error.h"
#include "host/common/option_values.h"
#include "host/plugin/plugin_session.h"
#include "host/plugin/pushed_frames.h"
#include "host/visual/look_options.h"

namespace trevo {
namespace {

// The longest the end of a stream waits for its last pictures.
constexpr std::chrono::seconds kDrainWait{3};

// What the audio thread hands the drawing thread.
struct Work {
  enum Kind { Audio, Flush, Drain } kind = Audio;
  std::int64_t date = 0;
  bool discontinuity = false;
  std::int64_t count = 0;
  std::vector<float> samples;
};

// The option values, read once when the filter opens.
struct Options {
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  PluginSettings session;  // the rate, trails, gain, module and records
};

// Each VLC channel bit, in the order VLC interleaves them, as FFmpeg's.
constexpr struct {
  std::uint32_t vlc;
  std::uint64_t ffmpeg;
} kChannels[] = {
    {AOUT_CHAN_LEFT, 0x1},          {AOUT_CHAN_RIGHT, 0x2},     {AOUT_CHAN_MIDDLELEFT, 0x200},
    {AOUT_CHAN_MIDDLERIGHT, 0x400}, {AOUT_CHAN_REARLEFT, 0x10}, {AOUT_CHAN_REARRIGHT, 0x20},
    {AOUT_CHAN_REARCENTER, 0x100},  {AOUT_CHAN_CENTER, 0x4},    {AOUT_CHAN_LFE, 0x8},
};

std::vector<std::uint64_t> channelOrder(const audio_format_t& audio)
{
  std::vector<std::uint64_t> order;
  for (const auto& channel : kChannels) {
    if ((audio.i_physical_channels & channel.vlc) != 0) order.push_back(channel.ffmpeg);
  }
  // A count without a layout: FFmpeg's default for the count.
  if (order.size() != audio.i_channels) order.assign(audio.i_channels, 0);
  return order;
}

}  // namespace
}  // namespace trevo

// VLC's name for a filter's private state.
struct filter_sys_t {
  vout_thread_t* vout = nullptr;
  trevo::Options options;
  std::optional<trevo::PluginSession> session;
  std::optional<trevo::PushedFrames> frames;
  int channels = 2;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<trevo::Work> queue;
  bool stop = false;
  bool failed = false;  // the module refused a frame: no more pictures
  // The end of the stream, as the drawing thread has seen it: every frame
  // handed to the video output, the last one due at lastDate.
  std::condition_variable drawn;
  bool drained = false;
  std::int64_t lastDate = 0;
  std::thread drawer;
};

namespace trevo {
namespace {

// As VLC's own modules tell a user what went wrong: in the log, and in a
// dialog that the interface shows (the terminal is not where a user looks).
constexpr const char* kFailedTitle = "trevo visualization failed";

void showError(filter_t* filter, const char* text)
{
  msg_Err(filter, "%s", text);
  vlc_dialog_display_error(filter, kFailedTitle, "%s", text);
}

bool stopping(filter_sys_t& sys)
{
  std::lock_guard lock(sys.mutex);
  return sys.stop;
}

// Draws every frame whose record is all here and hands it to the video
// output, dated from its start sample.
void drawReadyFrames(filter_t* filter, filter_sys_t& sys)
{
  while (!sys.failed && sys.frames->frameReady()) {
    if (stopping(sys)) return;
    try {
      sys.session->draw(sys.frames->left(), sys.frames->right());
    } catch (const std::exception& e) {
      showError(filter, e.what());
      sys.failed = true;
      return;
    }
    const std::int64_t date = sys.frames->nextTime() / 1000;
    sys.frames->frameDone();
    picture_t* picture = vout_GetPicture(sys.vout);
    if (picture == nullptr) continue;
    sys.session->canvas().copyTo(picture->p[0].p_pixels, picture->p[0].i_pitch);
    picture->date = date;
    // Otherwise VLC's automatic deinterlacing may take the picture through
    // I420 and back, which changes its pixels.
    picture->b_progressive = true;
    vout_PutPicture(sys.vout, picture);
    std::lock_guard lock(sys.mutex);
    sys.lastDate = date;
  }
}

void drawLoop(filter_t* filter)
{
  filter_sys_t& sys = *filter->p_sys;
  for (;;) {
    Work work;
    {
      std::unique_lock lock(sys.mutex);
      sys.wake.wait(lock, [&] { return sys.stop || !sys.queue.empty(); });
      if (sys.stop) return;
      work = std::move(sys.queue.front());
      sys.queue.pop_front();
    }
    switch (work.kind) {
      case Work::Audio: {
        const int starts = sys.frames->starts();
        sys.frames->add(work.date * 1000, work.samples.data(), work.count, work.discontinuity);
        if (sys.frames->starts() != starts) msg_Dbg(filter, "frames from a new start, at %" PRId64, work.date);
        break;
      }
      case Work::Flush:
        sys.frames->restart();
        break;
      case Work::Drain:
        sys.frames->end();
        break;
    }
    drawReadyFrames(filter, sys);
    if (work.kind == Work::Drain) {
      std::lock_guard lock(sys.mutex);
      sys.drained = true;
      sys.drawn.notify_all();
    }
  }
}

void post(filter_sys_t& sys, Work work, bool dropQueued = false)
{
  {
    std::lock_guard lock(sys.mutex);
    if (dropQueued) sys.queue.clear();
    sys.queue.push_back(std::move(work));
  }
  sys.wake.notify_one();
}

block_t* filterBlock(filter_t* filter, block_t* block)
{
  filter_sys_t& sys = *filter->p_sys;
  if (block->i_nb_samples > 0 && block->i_pts > VLC_TS_INVALID) {
    Work work;
    work.date = block->i_pts;
    work.discontinuity = (block->i_flags & BLOCK_FLAG_DISCONTINUITY) != 0;
    work.count = block->i_nb_samples;
    const auto* samples = reinterpret_cast<const float*>(block->p_buffer);
    work.samples.assign(
        samples, samples + static_cast<std::size_t>(block->i_nb_samples) * static_cast<std::size_t>(sys.channels));
    post(sys, std::move(work));
  }
  return block;  // the sound goes on as it came
}

void flush(filter_t* filter)
{
  Work work;
  work.kind = Work::Flush;
  post(*filter->p_sys, std::move(work), true);
}

// The end of the stream. VLC decodes ahead of what it plays and closes the
// filter soon after the last block, which would take the pictures still
// waiting for their dates with it (the last 0.7 s with PulseAudio, more with
// a sound output that does not keep time). So the drain waits until the last
// frame is drawn and due, while the sound card plays out what it holds: at
// most kDrainWait.
block_t* drain(filter_t* filter)
{
  filter_sys_t& sys = *filter->p_sys;
  {
    std::lock_guard lock(sys.mutex);
    sys.drained = false;
  }
  Work work;
  work.kind = Work::Drain;
  post(sys, std::move(work));
  const auto deadline = std::chrono::steady_clock::now() + kDrainWait;
  std::unique_lock lock(sys.mutex);
  if (!sys.drawn.wait_until(lock, deadline, [&] { return sys.drained || sys.stop; })) return nullptr;
  const std::int64_t due = sys.lastDate + frameDuration(0, sys.options.session.rate) / 1000;
  lock.unlock();
  const std::int64_t wait = std::min<std::int64_t>(
      due - mdate(),
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count());
  if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
  return nullptr;
}

// A shared option's help on one line, as VLC's preferences show it, with
// its default where the text does not name it. Made when the plugin is
// built: the text lies whole in the file, as VLC keeps the pointer (and
// Debian's checks read the words there).
template <const LookOption& option>
struct Help {
  static constexpr std::string_view kHelp = option.help, kValue = option.defaultText;
  static constexpr std::string_view kBefore = " (default: ", kAfter = ")";
  static constexpr bool named = [] {
    constexpr std::string_view said = "(the default)";
    for (std::size_t at = 0; at + said.size() <= kHelp.size(); ++at) {
      bool same = true;
      for (std::size_t i = 0; i < said.size() && same; ++i)
        same = kHelp[at + i] == said[i] || (said[i] == ' ' && kHelp[at + i] == '\n');
      if (same) return true;
    }
    return false;
  }();
  static constexpr std::size_t kSize = kHelp.size() + (named ? 0 : kBefore.size() + kValue.size() + kAfter.size()) + 1;
  static constexpr std::array<char, kSize> text = [] {
    std::array<char, kSize> out{};
    std::size_t n = 0;
    for (const char c : kHelp) out[n++] = c == '\n' ? ' ' : c;
    if (!named) {
      for (const std::string_view part : {kBefore, kValue, kAfter})
        for (const char c : part) out[n++] = c;
    }
    return out;
  }();
};

template <const LookOption& option>
constexpr const char* helpText()
{
  return Help<option>::text.data();
}

static_assert(kDefaultWidth == 1280 && kDefaultHeight == 720 && kMaxDimension == 8192,
              "the size help below names these");

Options readOptions(filter_t* filter)
{
  Options o;
  o.width = static_cast<int>(var_InheritInteger(filter, "trevo-width"));
  o.height = static_cast<int>(var_InheritInteger(filter, "trevo-height"));
  if (o.width < 16 || o.height < 16 || o.width > kMaxDimension || o.height > kMaxDimension) {
    throw Error("trevo-width and trevo-height must be 16 to " + std::to_string(kMaxDimension) + ", not " +
                std::to_string(o.width) + "x" + std::to_string(o.height));
  }
  const auto text = [&](const char* name, const char* fallback) {
    char* value = var_InheritString(filter, name);
    std::string result = value != nullptr ? value : fallback;
    free(value);
    return result;
  };
  // The rules of every host's options, under this plugin's names.
  try {
    LookOptions look;
    look.rate = parseFrameRate(text("trevo-fps", kFpsOption.defaultText));
    look.trails = trailsSetting(var_InheritFloat(filter, "trevo-trails"));
    look.gain = parseGainMode(text("trevo-gain", kGainOption.defaultText));
    checkLook(look);
    o.session.rate = look.rate;
    o.session.trails = look.trails;
    o.session.gain = look.gain;
  } catch (const UsageError& e) {
    std::string message = e.what();
    if (message.rfind("--", 0) == 0) message.insert(2, "trevo-");
    throw Error(message);
  }
  o.session.module = text("trevo-module", "");
  o.session.moduleSetting = "--trevo-module";
  o.session.programsFromPlugin = TREVO_PROGRAMS_FROM_PLUGIN;
  o.session.records = text("trevo-records", "");
  return o;
}

// Everything that can fail, before VLC sees the filter: the options, the
// module (loaded, and its init run) and the audio format.
void openFilter(filter_t* filter, filter_sys_t& sys)
{
  sys.options = readOptions(filter);
  const Options& o = sys.options;
  sys.session.emplace(o.session);
  sys.session->resize(o.width, o.height);
  msg_Dbg(filter, "loaded %s (%s)", sys.session->module().c_str(),
          std::string(sys.session->visualiser().module().displayName()).c_str());

  const audio_format_t& audio = filter->fmt_in.audio;
  sys.channels = static_cast<int>(audio.i_channels);
  sys.frames.emplace(o.session.rate, static_cast<int>(audio.i_rate), channelOrder(audio), OnJump::StartAgain);
}

int openTrevo(vlc_object_t* object)
{
  auto* filter = reinterpret_cast<filter_t*>(object);
  auto sys = std::make_unique<filter_sys_t>();
  // Samples as VLC plays them, in floats; the sound goes out as it came in.
  filter->fmt_in.audio.i_format = VLC_CODEC_FL32;
  aout_FormatPrepare(&filter->fmt_in.audio);
  filter->fmt_out.audio = filter->fmt_in.audio;
  try {
    openFilter(filter, *sys);
  } catch (const std::exception& e) {
    showError(filter, e.what());
    return VLC_EGENERIC;
  }

  const Options& o = sys->options;
  video_format_t format;
  video_format_Init(&format, VLC_CODEC_RGB32);
  format.i_width = format.i_visible_width = static_cast<unsigned>(o.width);
  format.i_height = format.i_visible_height = static_cast<unsigned>(o.height);
  format.i_sar_num = format.i_sar_den = 1;
  format.i_rmask = 0x00ff0000;
  format.i_gmask = 0x0000ff00;
  format.i_bmask = 0x000000ff;
  format.i_frame_rate = static_cast<unsigned>(o.session.rate.num);
  format.i_frame_rate_base = static_cast<unsigned>(o.session.rate.den);
  sys->vout = aout_filter_RequestVout(filter, nullptr, &format);
  if (sys->vout == nullptr) {
    showError(filter, "no video output for the pictures");
    return VLC_EGENERIC;
  }

  filter->p_sys = sys.release();
  filter->pf_audio_filter = filterBlock;
  filter->pf_audio_drain = drain;
  filter->pf_flush = flush;
  filter->p_sys->drawer = std::thread(drawLoop, filter);
  return VLC_SUCCESS;
}

void closeTrevo(vlc_object_t* object)
{
  auto* filter = reinterpret_cast<filter_t*>(object);
  std::unique_ptr<filter_sys_t> sys(filter->p_sys);
  {
    std::lock_guard lock(sys->mutex);
    sys->stop = true;
  }
  sys->wake.notify_one();
  sys->drawer.join();
  aout_filter_RequestVout(filter, sys->vout, nullptr);
}

}  // namespace
}  // namespace trevo

// VLC's descriptor macros, one entry a line as VLC's own modules write them.
// clang-format off
vlc_module_begin()
  set_shortname("trevo")
  set_description("trevo visualization")
  set_help("A star field and a spiral ribbon that swells with the music")
  set_category(CAT_AUDIO)
  set_subcategory(SUBCAT_AUDIO_VISUAL)
  set_capability("visualization", 0)
  add_integer_with_range("trevo-width", trevo::kDefaultWidth, 16, trevo::kMaxDimension, "Width",
                         "Width of the pictures, in pixels, 16 to 8192 (default: 1280)", false)
  add_integer_with_range("trevo-height", trevo::kDefaultHeight, 16, trevo::kMaxDimension, "Height",
                         "Height of the pictures, in pixels, 16 to 8192 (default: 720)", false)
  add_string("trevo-fps", trevo::kFpsOption.defaultText, "Frame rate", trevo::helpText<trevo::kFpsOption>(), false)
  add_float("trevo-trails", 0, "Trails", trevo::helpText<trevo::kTrailsOption>(), false)
  add_string("trevo-gain", trevo::kLiveGainOption.defaultText, "Gain", trevo::helpText<trevo::kLiveGainOption>(), false)
  add_loadfile("trevo-module", "", "Module",
               "The trevo.svp to load (default: $TREVO_MODULE, then the one installed with this plugin)", false)
  add_savefile("trevo-records", "", "Records",
               "Write the audio records the module is handed to this file, as trevo render --records does (default: none)", false)
  set_callbacks(trevo::openTrevo, trevo::closeTrevo)
  add_shortcut("trevo")
vlc_module_end()
    // clang-format on
