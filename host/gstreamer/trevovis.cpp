// The trevovis element, written on GstElement directly: it owns its timing
// (one frame per grid step of the segment, never one per input buffer), its
// caps, its buffer pool and its answers to QoS and latency. The audio, in
// any format, is placed on the segment's grid by its timestamps, and the
// frames drawn by the plug-in session.
#include "host/gstreamer/trevovis.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/common/error.h"
#include "host/common/option_values.h"
#include "host/common/unique_handle.h"
#include "host/decode/stream_decoder.h"
#include "host/plugin/plugin_session.h"
#include "host/plugin/pushed_frames.h"
#include "host/visual/look_options.h"

GST_DEBUG_CATEGORY_STATIC(trevovisDebug);
#define GST_CAT_DEFAULT trevovisDebug

namespace trevo {
namespace {

constexpr FrameRate kDefaultRate{30, 1};

void releasePool(GstBufferPool* pool)
{
  gst_buffer_pool_set_active(pool, FALSE);
  gst_object_unref(pool);
}
using PoolHandle = UniqueHandle<GstBufferPool, releasePool>;
using CapsHandle = UniqueHandle<GstCaps, gst_caps_unref>;

// What the properties say, read under the object lock.
struct Settings {
  std::string module;  // empty: the default lookup
  double trails = 0;
  std::string gain = "auto";
  std::string records;  // empty: none
  bool trailsChanged = false;
};

// GStreamer's channel positions as FFmpeg's channel bits, for the working
// converter's mix-down.
constexpr struct {
  GstAudioChannelPosition gst;
  std::uint64_t ffmpeg;
} kChannels[] = {
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, 0x1},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, 0x2},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, 0x4},
    {GST_AUDIO_CHANNEL_POSITION_LFE1, 0x8},
    {GST_AUDIO_CHANNEL_POSITION_REAR_LEFT, 0x10},
    {GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT, 0x20},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, 0x40},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER, 0x80},
    {GST_AUDIO_CHANNEL_POSITION_REAR_CENTER, 0x100},
    {GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT, 0x200},
    {GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT, 0x400},
    {GST_AUDIO_CHANNEL_POSITION_TOP_CENTER, 0x800},
    {GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT, 0x1000},
    {GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER, 0x2000},
    {GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT, 0x4000},
    {GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT, 0x8000},
    {GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER, 0x10000},
    {GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT, 0x20000},
    {GST_AUDIO_CHANNEL_POSITION_LFE2, 0x800000000},
};

std::vector<std::uint64_t> channelOrder(const GstAudioInfo& info)
{
  const auto channels = static_cast<std::size_t>(GST_AUDIO_INFO_CHANNELS(&info));
  std::vector<std::uint64_t> order;
  for (std::size_t c = 0; c < channels && !GST_AUDIO_INFO_IS_UNPOSITIONED(&info); ++c) {
    for (const auto& channel : kChannels) {
      if (info.position[c] == channel.gst) order.push_back(channel.ffmpeg);
    }
  }
  // Positions it cannot name (mono among them): FFmpeg's default for the count.
  if (order.size() != channels) order.assign(channels, 0);
  return order;
}

// The QoS state, written by the src pad's event handler (any thread) and
// read by the streaming thread, under the object lock.
struct Qos {
  GstClockTime earliest = GST_CLOCK_TIME_NONE;
  double proportion = 1;
  std::uint64_t processed = 0;
  std::uint64_t dropped = 0;
};

// Everything the streaming thread owns (under the sink pad's stream lock).
struct Stream {
  std::optional<PluginSession> session;
  std::optional<PushedFrames> frames;  // from the audio's format on
  GstSegment segment;
  GstAudioInfo audio;
  bool audioSet = false;
  GstVideoInfo video;
  bool videoSet = false;
  FrameRate rate = kDefaultRate;
  PoolHandle pool;

  // Frames drawn since the segment started.
  std::int64_t framesDrawn() const { return frames ? frames->nextFrame() : 0; }
};

struct State {
  Settings settings;
  Qos qos;
  // One frame at the output rate, for the QoS and latency answers (object
  // lock: they come from other threads).
  GstClockTime frameDuration = 0;
  Stream stream;
};

}  // namespace
}  // namespace trevo

struct TrevoVis {
  GstElement parent;
  GstPad* sink;
  GstPad* src;
  trevo::State* state;
};

struct TrevoVisClass {
  GstElementClass parentClass;
};

G_DEFINE_TYPE(TrevoVis, trevo_vis, GST_TYPE_ELEMENT)

namespace trevo {
namespace {

enum Property { kPropModule = 1, kPropTrails, kPropGain, kPropRecords };

// Any rate the decoders take, resampled to the working rate as they do.
static_assert(kMinInputRate == 1000 && kMaxInputRate == 768000, "the sink caps name the input rates");
GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) F32LE, layout = (string) interleaved, "
                                            "rate = (int) [ 1000, 768000 ], channels = (int) [ 1, 8 ]"));

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) BGRx, width = (int) [ 16, 8192 ], height = (int) [ 16, 8192 ], "
                    "framerate = (fraction) [ 1/1, 1000/1 ]"));

TrevoVis* self(GstObject* parent)
{
  return reinterpret_cast<TrevoVis*>(parent);
}

// The gain property's text as --gain takes it; none: not a gain. A stream's
// end is not known, so auto and track follow (host/audio/auto_gain.h).
std::optional<GainMode> readGain(const std::string& text)
{
  try {
    return parseGainMode(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// ---- output: caps, pool, frames

void setFrameDuration(TrevoVis* vis, FrameRate rate)
{
  GST_OBJECT_LOCK(vis);
  vis->state->frameDuration = static_cast<GstClockTime>(frameDuration(0, rate));
  GST_OBJECT_UNLOCK(vis);
}

bool decideAllocation(TrevoVis* vis, GstCaps* caps)
{
  Stream& s = vis->state->stream;
  GstQuery* query = gst_query_new_allocation(caps, TRUE);
  GstBufferPool* offered = nullptr;
  guint size = 0, min = 0, max = 0;
  if (gst_pad_peer_query(vis->src, query) && gst_query_get_n_allocation_pools(query) > 0) {
    gst_query_parse_nth_allocation_pool(query, 0, &offered, &size, &min, &max);
  }
  const bool videoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  gst_query_unref(query);

  const auto configure = [&](GstBufferPool* pool, guint bufferSize, guint least, guint most) {
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, bufferSize, least, most);
    if (videoMeta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    return gst_buffer_pool_set_config(pool, config) && gst_buffer_pool_set_active(pool, TRUE);
  };
  s.pool.reset();
  const auto frameSize = static_cast<guint>(GST_VIDEO_INFO_SIZE(&s.video));
  if (offered != nullptr) {
    if (configure(offered, std::max(size, frameSize), min, max)) {
      s.pool.reset(offered);
      return true;
    }
    gst_object_unref(offered);
  }
  // Our own pool when downstream offers none, or one that will not take our
  // frames.
  GstBufferPool* own = gst_video_buffer_pool_new();
  if (!configure(own, frameSize, 0, 0)) {
    gst_object_unref(own);
    return false;
  }
  s.pool.reset(own);
  return true;
}

// Chooses the output caps with downstream: 1280x720 at 30/1 where it leaves
// the choice to us. Once a segment has frames its frame rate stays.
bool negotiate(TrevoVis* vis)
{
  Stream& s = vis->state->stream;
  CapsHandle wanted(gst_pad_get_pad_template_caps(vis->src));
  if (s.videoSet && s.framesDrawn() > 0) {
    wanted.reset(gst_caps_make_writable(wanted.release()));
    gst_caps_set_simple(wanted.get(), "framerate", GST_TYPE_FRACTION, static_cast<int>(s.rate.num),
                        static_cast<int>(s.rate.den), nullptr);
  }
  CapsHandle caps(gst_pad_peer_query_caps(vis->src, wanted.get()));
  if (gst_caps_is_empty(caps.get())) {
    GST_WARNING_OBJECT(vis, "downstream accepts no frames we can make");
    return false;
  }
  // gst_caps_truncate hands caps of one structure back as they are, and
  // those may be shared (downstream's own, or our template when it accepts
  // anything): the fields below are fixed in a copy of our own.
  caps.reset(gst_caps_make_writable(gst_caps_truncate(caps.release())));
  GstStructure* structure = gst_caps_get_structure(caps.get(), 0);
  gst_structure_fixate_field_nearest_int(structure, "width", kDefaultWidth);
  gst_structure_fixate_field_nearest_int(structure, "height", kDefaultHeight);
  gst_structure_fixate_field_nearest_fraction(structure, "framerate", static_cast<int>(kDefaultRate.num),
                                              static_cast<int>(kDefaultRate.den));
  if (gst_structure_has_field(structure, "pixel-aspect-ratio")) {
    gst_structure_fixate_field_nearest_fraction(structure, "pixel-aspect-ratio", 1, 1);
  }
  caps.reset(gst_caps_fixate(caps.release()));

  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps.get()) || info.fps_n <= 0 || info.fps_d <= 0) return false;
  if (!gst_pad_set_caps(vis->src, caps.get())) return false;
  const std::int64_t divisor = std::gcd(info.fps_n, info.fps_d);
  const FrameRate rate{info.fps_n / divisor, info.fps_d / divisor};
  s.session->resize(info.width, info.height);
  s.video = info;
  s.videoSet = true;
  // The follower's memory is in seconds.
  s.session->setRate(rate);
  if (s.frames) s.frames->setFrameRate(rate);
  s.rate = rate;
  setFrameDuration(vis, rate);
  GST_DEBUG_OBJECT(vis, "output %" GST_PTR_FORMAT, static_cast<void*>(caps.get()));
  return decideAllocation(vis, caps.get());
}

// True when QoS says the frame would arrive too late to be shown.
bool isLate(TrevoVis* vis, GstClockTime runningTime)
{
  GST_OBJECT_LOCK(vis);
  const GstClockTime earliest = vis->state->qos.earliest;
  GST_OBJECT_UNLOCK(vis);
  return GST_CLOCK_TIME_IS_VALID(earliest) && GST_CLOCK_TIME_IS_VALID(runningTime) && runningTime <= earliest;
}

void postQos(TrevoVis* vis, GstClockTime runningTime, GstClockTime pts, GstClockTime duration)
{
  const Stream& s = vis->state->stream;
  GST_OBJECT_LOCK(vis);
  const Qos qos = vis->state->qos;
  GST_OBJECT_UNLOCK(vis);
  const GstClockTime streamTime = gst_segment_to_stream_time(&s.segment, GST_FORMAT_TIME, pts);
  GstMessage* message = gst_message_new_qos(GST_OBJECT(vis), FALSE, runningTime, streamTime, pts, duration);
  // Positive for a late frame: how far past the deadline it came.
  gst_message_set_qos_values(message, GST_CLOCK_DIFF(runningTime, qos.earliest), qos.proportion, 1000000);
  gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, qos.processed, qos.dropped);
  gst_element_post_message(GST_ELEMENT(vis), message);
}

GstFlowReturn pushFrame(TrevoVis* vis, GstClockTime pts, GstClockTime duration, std::int64_t frame)
{
  Stream& s = vis->state->stream;
  GstBuffer* buffer = nullptr;
  if (const GstFlowReturn ret = gst_buffer_pool_acquire_buffer(s.pool.get(), &buffer, nullptr); ret != GST_FLOW_OK) {
    return ret;
  }
  GstVideoFrame out;
  if (!gst_video_frame_map(&out, &s.video, buffer, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(vis, STREAM, FAILED, ("cannot write into an output buffer"), (nullptr));
    return GST_FLOW_ERROR;
  }
  s.session->canvas().copyTo(static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                             GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
  gst_video_frame_unmap(&out);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = duration;
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(frame);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(frame + 1);
  return gst_pad_push(vis->src, buffer);
}

// Draws and pushes every frame whose audio is all here. A frame that QoS
// says is late is still drawn, since the animation moves one step per render
// call and skipping calls would change its pace, but it is not pushed.
GstFlowReturn drawReadyFrames(TrevoVis* vis)
{
  Stream& s = vis->state->stream;
  while (s.frames && s.frames->frameReady()) {
    if (!s.videoSet || gst_pad_check_reconfigure(vis->src)) {
      if (!negotiate(vis)) {
        gst_pad_mark_reconfigure(vis->src);
        if (GST_PAD_IS_FLUSHING(vis->src)) return GST_FLOW_FLUSHING;
        return GST_FLOW_NOT_NEGOTIATED;
      }
    }
    GST_OBJECT_LOCK(vis);
    Settings& settings = vis->state->settings;
    const bool trailsChanged = std::exchange(settings.trailsChanged, false);
    const double trails = settings.trails;
    GST_OBJECT_UNLOCK(vis);
    try {
      if (trailsChanged) s.session->setTrails(trailsSetting(trails));
    } catch (const std::exception& e) {
      GST_ELEMENT_ERROR(vis, STREAM, FAILED, ("%s", e.what()), (nullptr));
      return GST_FLOW_ERROR;
    }

    const std::int64_t frame = s.frames->nextFrame();
    const GstClockTime pts = s.segment.start + static_cast<GstClockTime>(s.frames->nextTime());
    const auto duration = static_cast<GstClockTime>(s.frames->nextDuration());
    try {
      s.session->draw(s.frames->left(), s.frames->right());
    } catch (const std::exception& e) {
      GST_ELEMENT_ERROR(vis, STREAM, FAILED, ("%s", e.what()), (nullptr));
      return GST_FLOW_ERROR;
    }
    s.frames->frameDone();

    const GstClockTime runningTime = gst_segment_to_running_time(&s.segment, GST_FORMAT_TIME, pts);
    if (isLate(vis, runningTime)) {
      GST_OBJECT_LOCK(vis);
      ++vis->state->qos.dropped;
      GST_OBJECT_UNLOCK(vis);
      GST_DEBUG_OBJECT(vis, "frame %" G_GINT64_FORMAT " is late; drawn, not pushed", frame);
      postQos(vis, runningTime, pts, duration);
      continue;
    }
    GST_OBJECT_LOCK(vis);
    ++vis->state->qos.processed;
    GST_OBJECT_UNLOCK(vis);
    const GstFlowReturn ret = pushFrame(vis, pts, duration, frame);
    if (ret != GST_FLOW_OK) return ret;
  }
  return GST_FLOW_OK;
}

// The end of a segment's audio: its last frames, padded with silence.
GstFlowReturn drain(TrevoVis* vis)
{
  Stream& s = vis->state->stream;
  if (!s.frames || !s.frames->hasAudio()) return GST_FLOW_OK;
  s.frames->end();
  return drawReadyFrames(vis);
}

// A new segment, or the old one flushed: no audio held, frame 0 next.
void restartFrames(Stream& s)
{
  if (!s.frames) return;
  s.frames->restart();
  s.frames->setFrameRate(s.rate);
}

void resetQos(TrevoVis* vis)
{
  GST_OBJECT_LOCK(vis);
  vis->state->qos = Qos{};
  GST_OBJECT_UNLOCK(vis);
}

// ---- input

// A timestamp as the time from the segment's start.
std::int64_t segmentTime(const GstSegment& segment, GstClockTime time)
{
  return time <= segment.start ? 0 : static_cast<std::int64_t>(time - segment.start);
}

GstFlowReturn chain(GstPad* /*pad*/, GstObject* parent, GstBuffer* buffer)
{
  TrevoVis* vis = self(parent);
  Stream& s = vis->state->stream;
  if (!s.audioSet) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(vis, CORE, NEGOTIATION, ("audio arrived before its format"), (nullptr));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  const bool discont = GST_BUFFER_IS_DISCONT(buffer);
  buffer = gst_audio_buffer_clip(buffer, &s.segment, GST_AUDIO_INFO_RATE(&s.audio), GST_AUDIO_INFO_BPF(&s.audio));
  if (buffer == nullptr) return GST_FLOW_OK;  // all of it outside the segment

  std::optional<std::int64_t> time;
  if (GST_BUFFER_PTS_IS_VALID(buffer)) time = segmentTime(s.segment, GST_BUFFER_PTS(buffer));
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(vis, STREAM, FAILED, ("cannot read an audio buffer"), (nullptr));
    return GST_FLOW_ERROR;
  }
  const auto count = static_cast<std::int64_t>(map.size / static_cast<gsize>(GST_AUDIO_INFO_BPF(&s.audio)));
  try {
    s.frames->add(time, reinterpret_cast<const float*>(map.data), count, discont);
  } catch (const std::exception& e) {
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(vis, STREAM, FAILED, ("%s", e.what()), (nullptr));
    return GST_FLOW_ERROR;
  }
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);
  return drawReadyFrames(vis);
}

gboolean setAudioCaps(TrevoVis* vis, GstCaps* caps)
{
  Stream& s = vis->state->stream;
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) {
    GST_WARNING_OBJECT(vis, "cannot take %" GST_PTR_FORMAT, static_cast<void*>(caps));
    return FALSE;
  }
  try {
    const int rate = GST_AUDIO_INFO_RATE(&info);
    if (s.frames) {
      s.frames->setInput(rate, channelOrder(info));
    } else {
      s.frames.emplace(s.rate, rate, channelOrder(info), OnJump::PlaceByTime);
    }
  } catch (const std::exception& e) {
    GST_WARNING_OBJECT(vis, "cannot take %" GST_PTR_FORMAT ": %s", static_cast<void*>(caps), e.what());
    return FALSE;
  }
  s.audio = info;
  s.audioSet = true;
  if (!s.videoSet && !negotiate(vis)) gst_pad_mark_reconfigure(vis->src);
  return TRUE;
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
  TrevoVis* vis = self(parent);
  Stream& s = vis->state->stream;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      const gboolean ok = setAudioCaps(vis, caps);
      gst_event_unref(event);
      return ok;
    }
    case GST_EVENT_SEGMENT: {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      if (segment->format != GST_FORMAT_TIME) {
        GST_WARNING_OBJECT(vis, "audio segment not in time: %s", gst_format_get_name(segment->format));
        gst_event_unref(event);
        return FALSE;
      }
      drain(vis);
      gst_segment_copy_into(segment, &s.segment);
      restartFrames(s);
      resetQos(vis);
      return gst_pad_push_event(vis->src, event);
    }
    case GST_EVENT_FLUSH_STOP:
      restartFrames(s);
      gst_segment_init(&s.segment, GST_FORMAT_TIME);
      resetQos(vis);
      return gst_pad_push_event(vis->src, event);
    case GST_EVENT_GAP: {
      GstClockTime time = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
      gst_event_parse_gap(event, &time, &duration);
      gst_event_unref(event);
      if (s.frames && GST_CLOCK_TIME_IS_VALID(time) && GST_CLOCK_TIME_IS_VALID(duration)) {
        s.frames->gapTo(segmentTime(s.segment, time + duration));
        drawReadyFrames(vis);
      }
      return TRUE;
    }
    case GST_EVENT_EOS:
      drain(vis);
      return gst_pad_push_event(vis->src, event);
    default:
      return gst_pad_event_default(pad, parent, event);
  }
}

// ---- downstream asks

gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
  TrevoVis* vis = self(parent);
  if (GST_EVENT_TYPE(event) != GST_EVENT_QOS) return gst_pad_event_default(pad, parent, event);
  GstQOSType type;
  double proportion = 1;
  GstClockTimeDiff diff = 0;
  GstClockTime timestamp = GST_CLOCK_TIME_NONE;
  gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
  gst_event_unref(event);
  GST_OBJECT_LOCK(vis);
  Qos& qos = vis->state->qos;
  qos.proportion = proportion;
  if (!GST_CLOCK_TIME_IS_VALID(timestamp)) {
    qos.earliest = GST_CLOCK_TIME_NONE;
  } else if (diff > 0) {
    // Running late: aim past the lateness twice over, so that we catch up.
    const auto hop = static_cast<GstClockTimeDiff>(vis->state->frameDuration);
    qos.earliest = timestamp + static_cast<GstClockTime>(2 * diff + hop);
  } else {
    qos.earliest =
        static_cast<GstClockTime>(std::max<GstClockTimeDiff>(0, static_cast<GstClockTimeDiff>(timestamp) + diff));
  }
  GST_OBJECT_UNLOCK(vis);
  return TRUE;  // about our frames: nothing for the audio upstream to act on
}

gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query)
{
  TrevoVis* vis = self(parent);
  if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return gst_pad_query_default(pad, parent, query);
  if (!gst_pad_peer_query(vis->sink, query)) return FALSE;
  gboolean live = FALSE;
  GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
  gst_query_parse_latency(query, &live, &min, &max);
  // A frame goes out once the record's samples after its start are in, and
  // it shows audio up to one frame's hop later.
  GST_OBJECT_LOCK(vis);
  const GstClockTime frame = vis->state->frameDuration;
  GST_OBJECT_UNLOCK(vis);
  const GstClockTime ours = gst_util_uint64_scale_int_ceil(kRecordSamples, GST_SECOND, kWorkingRate) + frame;
  min += ours;
  if (GST_CLOCK_TIME_IS_VALID(max)) max += ours;
  gst_query_set_latency(query, live, min, max);
  return TRUE;
}

// ---- life cycle

// Loads the module named by the properties and runs its init.
bool startModule(TrevoVis* vis)
{
  GST_OBJECT_LOCK(vis);
  Settings& settings = vis->state->settings;
  const std::string named = settings.module;
  const double trails = settings.trails;
  const std::string gainText = settings.gain;
  const std::string records = settings.records;
  settings.trailsChanged = false;
  GST_OBJECT_UNLOCK(vis);

  PluginSettings config;
  config.module = named;
  config.moduleSetting = "the module property";
  config.programsFromPlugin = TREVO_PROGRAMS_FROM_PLUGIN;
  config.gain = readGain(gainText).value_or(GainMode{});
  config.rate = kDefaultRate;
  config.records = records;
  std::optional<PluginSession>& session = vis->state->stream.session;
  try {
    config.trails = trailsSetting(trails);
    session.emplace(config);
  } catch (const std::exception& e) {
    GST_ELEMENT_ERROR(vis, RESOURCE, OPEN_READ, ("%s", e.what()), (nullptr));
    return false;
  }
  GST_INFO_OBJECT(vis, "loaded %s (%s)", session->module().c_str(),
                  std::string(session->visualiser().module().displayName()).c_str());
  return true;
}

void resetStream(TrevoVis* vis)
{
  Stream& s = vis->state->stream;
  s.pool.reset();
  s.audioSet = false;
  s.videoSet = false;
  s.rate = kDefaultRate;
  setFrameDuration(vis, s.rate);
  s.frames.reset();
  gst_segment_init(&s.segment, GST_FORMAT_TIME);
  resetQos(vis);
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition)
{
  TrevoVis* vis = reinterpret_cast<TrevoVis*>(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
    resetStream(vis);
    if (!startModule(vis)) return GST_STATE_CHANGE_FAILURE;
  }
  const GstStateChangeReturn ret = GST_ELEMENT_CLASS(trevo_vis_parent_class)->change_state(element, transition);
  if (ret == GST_STATE_CHANGE_FAILURE) return ret;
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    resetStream(vis);
    vis->state->stream.session.reset();
  }
  return ret;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param)
{
  TrevoVis* vis = reinterpret_cast<TrevoVis*>(object);
  GST_OBJECT_LOCK(vis);
  Settings& settings = vis->state->settings;
  switch (id) {
    case kPropModule: {
      const char* path = g_value_get_string(value);
      settings.module = path != nullptr ? path : "";
      break;
    }
    case kPropTrails:
      settings.trails = g_value_get_double(value);
      settings.trailsChanged = true;
      break;
    case kPropGain: {
      const char* text = g_value_get_string(value);
      const std::string gain = text != nullptr ? text : "auto";
      if (readGain(gain)) {
        settings.gain = gain;
      } else {
        // Visible by default, as GObject's own warnings for an out-of-range
        // number are: a debug-log line would leave gst-launch users guessing.
        g_warning("%s: gain \"%s\": give %s; keeping %s", GST_OBJECT_NAME(vis), gain.c_str(), kGainRange,
                  settings.gain.c_str());
      }
      break;
    }
    case kPropRecords: {
      const char* path = g_value_get_string(value);
      settings.records = path != nullptr ? path : "";
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
  GST_OBJECT_UNLOCK(vis);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param)
{
  TrevoVis* vis = reinterpret_cast<TrevoVis*>(object);
  GST_OBJECT_LOCK(vis);
  const Settings& settings = vis->state->settings;
  switch (id) {
    case kPropModule:
      g_value_set_string(value, settings.module.empty() ? nullptr : settings.module.c_str());
      break;
    case kPropTrails:
      g_value_set_double(value, settings.trails);
      break;
    case kPropGain:
      g_value_set_string(value, settings.gain.c_str());
      break;
    case kPropRecords:
      g_value_set_string(value, settings.records.empty() ? nullptr : settings.records.c_str());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
  GST_OBJECT_UNLOCK(vis);
}

void finalize(GObject* object)
{
  TrevoVis* vis = reinterpret_cast<TrevoVis*>(object);
  delete vis->state;
  vis->state = nullptr;
  G_OBJECT_CLASS(trevo_vis_parent_class)->finalize(object);
}

}  // namespace
}  // namespace trevo

static void trevo_vis_class_init(TrevoVisClass* klass)
{
  using namespace trevo;
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  objectClass->set_property = setProperty;
  objectClass->get_property = getProperty;
  objectClass->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The command line's help, on one line; static, as the flags promise.
  static const std::string gainBlurb = oneLine(kLiveGainOption.help) + "; read when the element starts";
  static const std::string trailsBlurb = oneLine(kTrailsOption.help);
  g_object_class_install_property(
      objectClass, kPropModule,
      g_param_spec_string("module", "Module",
                          "The trevo.svp to load when the element starts (default: $TREVO_MODULE, then the "
                          "installed module)",
                          nullptr, static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_READY)));
  g_object_class_install_property(objectClass, kPropTrails,
                                  g_param_spec_double("trails", "Trails", trailsBlurb.c_str(), 0, kMaxTrails, 0,
                                                      static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_PLAYING)));
  g_object_class_install_property(objectClass, kPropGain,
                                  g_param_spec_string("gain", "Gain", gainBlurb.c_str(), kGainOption.defaultText,
                                                      static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_READY)));
  g_object_class_install_property(
      objectClass, kPropRecords,
      g_param_spec_string("records", "Records",
                          "Write the audio records the module is handed to this file, as trevo render --records does "
                          "(default: none); read when the element starts",
                          nullptr, static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_READY)));
  gst_element_class_set_static_metadata(elementClass, "trevo visualiser", "Visualization",
                                        "Draws the trevo module's star field and spiral ribbon to the music", "trevo");
  gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
  gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
  elementClass->change_state = changeState;
}

static void trevo_vis_init(TrevoVis* vis)
{
  using namespace trevo;
  vis->state = new State;
  setFrameDuration(vis, kDefaultRate);
  gst_segment_init(&vis->state->stream.segment, GST_FORMAT_TIME);
  vis->sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
  gst_pad_set_chain_function(vis->sink, chain);
  gst_pad_set_event_function(vis->sink, sinkEvent);
  gst_element_add_pad(GST_ELEMENT(vis), vis->sink);
  vis->src = gst_pad_new_from_static_template(&srcTemplate, "src");
  gst_pad_set_event_function(vis->src, srcEvent);
  gst_pad_set_query_function(vis->src, srcQuery);
  gst_element_add_pad(GST_ELEMENT(vis), vis->src);
}

namespace trevo {

gboolean registerTrevoVis(GstPlugin* plugin)
{
  GST_DEBUG_CATEGORY_INIT(trevovisDebug, "trevovis", 0, "trevo visualiser");
  return gst_element_register(plugin, "trevovis", GST_RANK_NONE, trevo_vis_get_type());
}

}  // namespace trevo
